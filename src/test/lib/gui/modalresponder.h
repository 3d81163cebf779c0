#ifndef TAVRIN_TEST_LIB_GUI_MODALRESPONDER_H
#define TAVRIN_TEST_LIB_GUI_MODALRESPONDER_H

#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>

// Answers the modal windows a test's code opens and waits on (message boxes,
// the non-native save dialog). While it lives, a timer on the GUI thread looks
// at QApplication::activeModalWidget() every 10 ms: a window whose title
// matches an expected answer gets the first such answer (each is used once);
// any other modal window is recorded as unexpected and rejected, so a test
// never hangs on a box it did not foresee. A window still open 100 ms after
// its answer gets it again (a file dialog may still be reading its folder and
// ignore the first), and is rejected after 50 tries. Every window it saw is
// recorded.
class ModalResponder : public QObject
{
    Q_OBJECT

public:
    struct Seen {
        QString title;
        // The message box's text; empty for other windows.
        QString text;
        bool fExpected;
        // How the message box shows its text (plain, rich or auto-detected).
        Qt::TextFormat textFormat;
        // The message box's icon; NoIcon for other windows.
        QMessageBox::Icon icon;
    };

    explicit ModalResponder(QObject* parent = nullptr);

    // Presses this standard button of the next message box titled title.
    void expectBox(const QString& title, QMessageBox::StandardButton button);
    // Picks nameFilter (when not empty) in the next file dialog titled title,
    // enters fileName (relative names are in the dialog's folder) and accepts.
    void expectSaveDialog(const QString& title, const QString& fileName, const QString& nameFilter = QString());
    // Rejects the next modal window titled title (Cancel, Escape).
    void expectReject(const QString& title);
    // Hands the next modal window titled title to answer (in a call of its
    // own, so boxes the answer opens are answered too), which should close it
    // (fill a form and accept it, say); given again while it stays open.
    void expectWindow(const QString& title, const std::function<void(QWidget*)>& answer);

    const QVector<Seen>& seen() const { return vSeen; }
    // The titles of the windows that matched no expected answer.
    QStringList unexpectedTitles() const;
    // Expected answers not used yet.
    int pending() const { return vExpected.size(); }

private Q_SLOTS:
    void poll();

private:
    enum Kind { PressButton, SaveAs, Reject, Answer };
    struct Expected {
        Kind kind;
        QString title;
        QMessageBox::StandardButton button;
        QString fileName;
        QString nameFilter;
        std::function<void(QWidget*)> answer;
    };

    // Gives w the answer; Reject closes any window.
    static void apply(QWidget* w, const Expected& e);

    QTimer timer;
    QVector<Expected> vExpected;
    QVector<Seen> vSeen;
    // The window answered last, its answer and the tries so far; left alone
    // until it has closed or the next try is due.
    QPointer<QWidget> answered;
    Expected current;
    int nTries = 0;
    QElapsedTimer sinceTry;
};

#endif // TAVRIN_TEST_LIB_GUI_MODALRESPONDER_H
