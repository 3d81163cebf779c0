#ifndef TAVRIN_BENCH_GUIBENCH_H
#define TAVRIN_BENCH_GUIBENCH_H

#include <QApplication>
#include <QTemporaryDir>

// The widgets and models need an application; the offscreen platform needs
// no display. Made once, on first use, and never destroyed: destroyed among
// the exit handlers, it crashed in its destructor.
inline void NeedApplication()
{
    static QApplication* app = nullptr;
    if (!app) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's runtime folder in a fresh temporary directory, not in /tmp.
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "bench_tavrin";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
}

#endif // TAVRIN_BENCH_GUIBENCH_H
