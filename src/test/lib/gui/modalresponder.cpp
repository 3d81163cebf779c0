/*
 * A 10 ms timer drives poll(), which keeps at most one window in answered: it either retries that
 * window's stored answer or takes up a new modal window and matches it against vExpected. The
 * expect functions just queue entries, so they are called before the code that blocks on the
 * window, whose event loop keeps the timer firing. apply() turns an entry into actions on the
 * window and rejects or closes it when the entry does not fit. vSeen gets one record for each
 * window taken up.
 */
#include "test/lib/gui/modalresponder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QStringList>

ModalResponder::ModalResponder(QObject* parent) : QObject(parent)
{
    connect(&timer, &QTimer::timeout, this, &ModalResponder::poll);
    timer.start(10);
}

void ModalResponder::expectBox(const QString& title, QMessageBox::StandardButton button)
{
    vExpected.append({PressButton, title, button, QString(), QString(), nullptr});
}

void ModalResponder::expectSaveDialog(const QString& title, const QString& fileName, const QString& nameFilter)
{
    vExpected.append({SaveAs, title, QMessageBox::NoButton, fileName, nameFilter, nullptr});
}

void ModalResponder::expectReject(const QString& title)
{
    vExpected.append({Reject, title, QMessageBox::NoButton, QString(), QString(), nullptr});
}

void ModalResponder::expectWindow(const QString& title, const std::function<void(QWidget*)>& answer)
{
    vExpected.append({Answer, title, QMessageBox::NoButton, QString(), QString(), answer});
}

QStringList ModalResponder::unexpectedTitles() const
{
    QStringList titles;
    for (const Seen& s : vSeen) {
        if (!s.fExpected)
            titles.append(s.title);
    }
    return titles;
}

void ModalResponder::apply(QWidget* w, const Expected& e)
{
    QMessageBox* box = qobject_cast<QMessageBox*>(w);
    QFileDialog* fileDialog = qobject_cast<QFileDialog*>(w);
    QDialog* dialog = qobject_cast<QDialog*>(w);
    if (e.kind == Answer) {
        // From a call of its own: what the answer opens in turn (a box after
        // a refused passphrase, say) is then answered by this poll, which
        // cannot fire while its own call runs.
        const std::function<void(QWidget*)> answer = e.answer;
        // The call runs later, when the window may be gone; the pointer is null by then, and the
        // copied function does not depend on e.
        QPointer<QWidget> target(w);
        QTimer::singleShot(0, w, [answer, target] {
            if (target)
                answer(target);
        });
        return;
    }
    if (e.kind == PressButton && box) {
        QAbstractButton* button = box->button(e.button);
        // A box without this button falls through to the reject below.
        if (button) {
            button->click();
            return;
        }
    } else if (e.kind == SaveAs && fileDialog) {
        if (!e.nameFilter.isEmpty())
            fileDialog->selectNameFilter(e.nameFilter);
        // selectFile leaves the name field alone while it has the focus.
        QLineEdit* nameEdit = fileDialog->findChild<QLineEdit*>("fileNameEdit");
        if (nameEdit)
            nameEdit->setText(e.fileName);
        else
            fileDialog->selectFile(e.fileName);
        // QFileDialog::accept is protected; through QDialog it still dispatches there.
        static_cast<QDialog*>(fileDialog)->accept();
        return;
    }
    if (dialog)
        dialog->reject();
    else
        w->close();
}

void ModalResponder::poll()
{
    // A dialog shown again after it closed is a new question.
    if (answered && !answered->isVisible())
        answered = nullptr;
    if (answered) {
        if (sinceTry.elapsed() < 100)
            return;
        sinceTry.restart();
        // The first answer counts as try 1, so tries 2 to 49 repeat it; from the 50th, about 4.9
        // seconds in, each due try rejects the window instead.
        if (++nTries < 50) {
            apply(answered, current);
        } else {
            // Nothing is recorded while a window is held, so the last record is this window's, and
            // unexpectedTitles() now reports it.
            vSeen.last().fExpected = false;
            apply(answered, {Reject, QString(), QMessageBox::NoButton, QString(), QString(), nullptr});
        }
        return;
    }

    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible())
        return;
    const bool fBox = qobject_cast<QMessageBox*>(w);
    const bool fFileDialog = qobject_cast<QFileDialog*>(w);
    const QString title = w->windowTitle();

    int nMatch = -1;
    // Entries with one title are used in the order they were queued. An entry of the wrong kind is
    // passed over and stays pending: for a message box "X", a SaveAs entry "X" is skipped and a
    // later Reject entry "X" is taken.
    for (int i = 0; i < vExpected.size() && nMatch < 0; ++i) {
        const Expected& e = vExpected[i];
        if (e.title != title)
            continue;
        if ((e.kind == PressButton && fBox) || (e.kind == SaveAs && fFileDialog) || e.kind == Reject ||
            e.kind == Answer)
            nMatch = i;
    }
    const QMessageBox* box = qobject_cast<QMessageBox*>(w);
    vSeen.append({title, box ? box->text() : QString(), nMatch >= 0, box ? box->textFormat() : Qt::AutoText,
                  box ? box->icon() : QMessageBox::NoIcon});

    // The window, its try count and its clock are set before apply() acts, so the next poll sees a
    // window already answered; takeAt removes the entry, so it cannot serve a second one.
    answered = w;
    nTries = 1;
    sinceTry.start();
    current = nMatch >= 0 ? vExpected.takeAt(nMatch) : Expected{Reject, title, QMessageBox::NoButton, QString(), QString(), nullptr};
    apply(w, current);
}
