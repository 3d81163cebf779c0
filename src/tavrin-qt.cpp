// The desktop program: the node with its window in one process.

#include "gui/brevalt.h"

int main(int argc, char* argv[])
{
    return GuiMain(argc, argv);
}
