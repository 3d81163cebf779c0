#ifndef TAVRIN_GUI_GUIUTIL_H
#define TAVRIN_GUI_GUIUTIL_H

#include <QFont>
#include <QString>
#include <Qt>

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

class QAbstractItemView;
class QApplication;
class QDateTime;
class QDialog;
class QLineEdit;
class QPoint;
class QUrl;
class QWidget;
struct SendCoinsRecipient;

// Functions the window's pages and dialogs share. GUI thread only, except
// blockingGUIThreadConnection; none keeps state of its own. The classes of the
// namespace are in tooltipfilter.h, columnresizingfixer.h and helpmessagebox.h.
namespace GUIUtil
{
// The date in the system locale's short format, a blank, the time as "hh:mm".
QString dateTimeStr(const QDateTime& datetime);
// The same for a Unix time; only its low 32 bits count.
QString dateTimeStr(qint64 nTime);

// "Monospace", with the monospace style hint.
QFont brevaltAddressFont();

// An address field: at most 128 characters, the address validator (owned by
// parent) and the address font.
void setupAddressWidget(QLineEdit* widget, QWidget* parent);
// A plain amount field: a decimal validator (owned by parent) for 8 decimals
// and no negative value, text on the right.
void setupAmountWidget(QLineEdit* widget, QWidget* parent);

// A payment URI "tavrin:ADDRESS?amount=1.5&label=Name" ("tavrin://" in any
// letter case, and the scheme in any case, are taken too). The label comes
// from "label", the amount (whole TVR) from "amount"; other parameters are
// ignored unless they carry "req-", which refuses the URI, as does an amount
// that does not parse. The address is not checked here. *out (when given) is
// written only when the answer is true.
bool parseBrevaltURI(const QUrl& uri, SendCoinsRecipient* out);
bool parseBrevaltURI(QString uri, SendCoinsRecipient* out);

// The text with "<", ">", "&" and '"' as entities and every blank as
// "&nbsp;"; with fMultiLine every line break also becomes "<br>\n".
QString HtmlEscape(const QString& str, bool fMultiLine = false);
QString HtmlEscape(const std::string& str, bool fMultiLine = false);

// The first selected row's data in column for role, put on the clipboard and
// the selection clipboard; nothing when no row is selected.
void copyEntryData(QAbstractItemView* view, int column, int role = Qt::EditRole);
// The same text, returned; the empty text when nothing is selected.
QString getEntryData(QAbstractItemView* view, int column, int role);
// Puts the text on the clipboard and on the selection clipboard.
void setClipboard(const QString& str);

// Asks for a file name to save to, starting in dir (the documents folder when
// empty). The suffix of the chosen filter ("csv" for "Comma separated file
// (*.csv)") is appended, after a point, to a name that has none. Returns the
// path with native separators, or a null text when the user cancelled;
// *selectedSuffixOut (when given) gets the filter's suffix.
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut);

// How to invoke a GUI slot from the calling thread so that the call has run
// when invokeMethod returns: direct on the GUI thread, blocking-queued on any
// other. Callable on any thread.
Qt::ConnectionType blockingGUIThreadConnection();

// Whether the widget at p (in w's coordinates) on the screen belongs to the
// window w.
bool checkPoint(const QPoint& p, const QWidget* w);
// Whether another window covers a corner or the centre of w.
bool isObscured(QWidget* w);

// Open debug.log, or the backups folder, of the data directory with the
// desktop's handler; nothing when it is missing.
void openDebugLogfile();
void showBackups();

// Nothing on this platform.
void SubstituteFonts(const QString& language);

// Start on login through the desktop's autostart entry,
// $XDG_CONFIG_HOME/autostart/tavrin-qt.desktop (~/.config when unset): Get is
// true when the entry exists and starts this program. Set(true) writes the
// entry whole (a temporary file renamed into place), Set(false) removes an
// entry that starts this program; each returns whether the entry is then as
// asked.
bool GetStartOnSystemStartup();
bool SetStartOnSystemStartup(bool fAutoStart);
// The autostart entry's Exec value for a program (quoted and escaped as the
// desktop entry format asks), and the program an Exec value starts (the empty
// text when it names none).
QString DesktopEntryExec(const QString& program);
QString DesktopEntryProgram(const QString& exec);

// The dark style sheet as the application's style sheet.
void SetBlackThemeQSS(QApplication& app);

// Widens the field so its placeholder shows whole in its font.
void fitPlaceholder(QLineEdit* widget);
// Grows the dialog (never shrinks it) to the width its layout needs and the
// height that width needs, wrapped labels included, so no text is cut.
void fitDialogToContents(QDialog* dialog);

// Paths and texts through UTF-8.
QString boostPathToQString(const boost::filesystem::path& path);
boost::filesystem::path qstringToBoostPath(const QString& path);

// "1 d 1 h 1 m 1 s": the non-zero days, hours and minutes, and the seconds
// when they are not zero or nothing else is ("0 s").
QString formatDurationStr(int secs);
// The service bits 0 to 7 joined with " & ": "NETWORK" for bit 0,
// "UNKNOWN[value]" for the others; "None" when none of them is set.
QString formatServicesStr(quint64 mask);
// "N/A" for 0, else the seconds with three decimals and " s".
QString formatPingTime(double dPingTime);
// The seconds as a 32-bit number and " s".
QString formatTimeOffset(int64_t nTimeOffset);
} // namespace GUIUtil

#endif // TAVRIN_GUI_GUIUTIL_H
