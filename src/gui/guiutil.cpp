#include "gui/guiutil.h"

#include "gui/brevaltaddressvalidator.h"
#include "gui/brevaltunits.h"
#include "gui/sendcoinsrecipient.h"

#include "util.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleValidator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextStream>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

#include <boost/filesystem.hpp>

namespace GUIUtil
{
QString dateTimeStr(const QDateTime& date)
{
    return QLocale::system().toString(date.date(), QLocale::ShortFormat) + QString(" ") + date.toString("hh:mm");
}

QString dateTimeStr(qint64 nTime)
{
    return dateTimeStr(QDateTime::fromSecsSinceEpoch((qint64)(quint32)nTime));
}

QFont brevaltAddressFont()
{
    QFont font("Monospace");
    font.setStyleHint(QFont::Monospace);
    return font;
}

void setupAddressWidget(QLineEdit* widget, QWidget* parent)
{
    widget->setMaxLength(128);
    widget->setValidator(new BrevaltAddressValidator(parent));
    widget->setFont(brevaltAddressFont());
}

void setupAmountWidget(QLineEdit* widget, QWidget* parent)
{
    QDoubleValidator* amountValidator = new QDoubleValidator(parent);
    amountValidator->setDecimals(8);
    amountValidator->setBottom(0.0);
    widget->setValidator(amountValidator);
    widget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

bool parseBrevaltURI(const QUrl& uri, SendCoinsRecipient* out)
{
    // The parser reports the scheme in lower case, so "TAVRIN:" counts too.
    if (uri.scheme() != QString("tavrin"))
        return false;

    SendCoinsRecipient rv;
    rv.address = uri.path(QUrl::FullyDecoded);
    rv.amount = 0;

    const QList<QPair<QString, QString> > items = QUrlQuery(uri).queryItems(QUrl::FullyDecoded);
    for (const QPair<QString, QString>& item : items) {
        QString key = item.first;
        bool fRequired = false;
        if (key.startsWith("req-")) {
            key.remove(0, 4);
            fRequired = true;
        }

        if (key == "label") {
            rv.label = item.second;
        } else if (key == "amount") {
            if (!item.second.isEmpty()) {
                // An amount the send page's field cannot hold would be
                // clamped there to another one.
                CAmount amount = 0;
                if (!BrevaltUnits::parse(BrevaltUnits::TVR, item.second, &amount) || amount < 0 ||
                    amount > BrevaltUnits::maxFieldAmount())
                    return false;
                rv.amount = amount;
            }
        } else if (fRequired) {
            // A parameter the sender insists on and this program does not know.
            return false;
        }
    }
    if (out)
        *out = rv;
    return true;
}

bool parseBrevaltURI(QString uri, SendCoinsRecipient* out)
{
    // "tavrin://ADDR" would make the address the URL's host, lower-cased.
    if (uri.startsWith("tavrin://", Qt::CaseInsensitive))
        uri.replace(0, 9, "tavrin:");
    return parseBrevaltURI(QUrl(uri, QUrl::TolerantMode), out);
}

QString HtmlEscape(const QString& str, bool fMultiLine)
{
    QString escaped = str.toHtmlEscaped();
    escaped = escaped.replace(" ", "&nbsp;");
    if (fMultiLine)
        escaped = escaped.replace("\n", "<br>\n");
    return escaped;
}

QString HtmlEscape(const std::string& str, bool fMultiLine)
{
    return HtmlEscape(QString::fromStdString(str), fMultiLine);
}

QString getEntryData(QAbstractItemView* view, int column, int role)
{
    if (!view || !view->selectionModel())
        return QString();
    const QModelIndexList selection = view->selectionModel()->selectedRows(column);
    if (selection.isEmpty())
        return QString();
    return selection.at(0).data(role).toString();
}

void copyEntryData(QAbstractItemView* view, int column, int role)
{
    if (!view || !view->selectionModel())
        return;
    const QModelIndexList selection = view->selectionModel()->selectedRows(column);
    if (!selection.isEmpty())
        setClipboard(selection.at(0).data(role).toString());
}

void setClipboard(const QString& str)
{
    QApplication::clipboard()->setText(str, QClipboard::Clipboard);
    QApplication::clipboard()->setText(str, QClipboard::Selection);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut)
{
    QString selectedFilter;
    QString myDir = dir;
    if (myDir.isEmpty())
        myDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString result =
        QDir::toNativeSeparators(QFileDialog::getSaveFileName(parent, caption, myDir, filter, &selectedFilter));

    // "Description (*.suffix)", the suffix taken from the selected filter.
    static const QRegularExpression filter_re(QRegularExpression::anchoredPattern(".* \\(\\*\\.(.*)[ \\)]"));
    QString selectedSuffix;
    const QRegularExpressionMatch match = filter_re.match(selectedFilter);
    if (match.hasMatch())
        selectedSuffix = match.captured(1);

    if (!result.isEmpty() && QFileInfo(result).suffix().isEmpty() && !selectedSuffix.isEmpty()) {
        if (!result.endsWith("."))
            result.append(".");
        result.append(selectedSuffix);
    }

    if (selectedSuffixOut)
        *selectedSuffixOut = selectedSuffix;
    return result;
}

Qt::ConnectionType blockingGUIThreadConnection()
{
    if (QThread::currentThread() != qApp->thread())
        return Qt::BlockingQueuedConnection;
    return Qt::DirectConnection;
}

bool checkPoint(const QPoint& p, const QWidget* w)
{
    const QWidget* atW = QApplication::widgetAt(w->mapToGlobal(p));
    if (!atW)
        return false;
    return atW->window() == w;
}

bool isObscured(QWidget* w)
{
    return !(checkPoint(QPoint(0, 0), w) && checkPoint(QPoint(w->width() - 1, 0), w) &&
             checkPoint(QPoint(0, w->height() - 1), w) && checkPoint(QPoint(w->width() - 1, w->height() - 1), w) &&
             checkPoint(QPoint(w->width() / 2, w->height() / 2), w));
}

static void OpenIfExists(const boost::filesystem::path& path)
{
    boost::system::error_code ec;
    if (boost::filesystem::exists(path, ec))
        QDesktopServices::openUrl(QUrl::fromLocalFile(boostPathToQString(path)));
}

void openDebugLogfile()
{
    OpenIfExists(GetDataDir() / "debug.log");
}

void showBackups()
{
    OpenIfExists(GetDataDir() / "backups");
}

void SubstituteFonts(const QString&)
{
}

// ---------------------------------------------------------------------------
// Start on login
// ---------------------------------------------------------------------------

// The user's configuration folder by the XDG rules: $XDG_CONFIG_HOME when it
// is an absolute path, else ~/.config.
static QString UserConfigDir()
{
    const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + "/.config";
}

static QString StartupEntryPath()
{
    return UserConfigDir() + "/autostart/tavrin-qt.desktop";
}

QString DesktopEntryExec(const QString& program)
{
    // The program as one quoted argument: inside double quotes '"', '`', '$'
    // and '\' take a backslash, and '%' is doubled (field codes).
    QString quoted = "\"";
    for (const QChar ch : program) {
        if (ch == '"' || ch == '`' || ch == '$' || ch == '\\')
            quoted += '\\';
        if (ch == '%')
            quoted += '%';
        quoted += ch;
    }
    quoted += '"';
    // Then the escapes of a string value.
    QString value;
    for (const QChar ch : quoted) {
        if (ch == '\\')
            value += "\\\\";
        else if (ch == '\n')
            value += "\\n";
        else if (ch == '\t')
            value += "\\t";
        else if (ch == '\r')
            value += "\\r";
        else
            value += ch;
    }
    return value;
}

QString DesktopEntryProgram(const QString& exec)
{
    // The escapes of a string value first.
    QString unescaped;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar ch = exec.at(i);
        if (ch == '\\' && i + 1 < exec.size()) {
            const QChar next = exec.at(++i);
            if (next == 's')
                unescaped += ' ';
            else if (next == 'n')
                unescaped += '\n';
            else if (next == 't')
                unescaped += '\t';
            else if (next == 'r')
                unescaped += '\r';
            else if (next == '\\')
                unescaped += '\\';
            else
                unescaped += QString('\\') + next;
        } else {
            unescaped += ch;
        }
    }

    // The first argument, quoted or not.
    QString program;
    int i = 0;
    while (i < unescaped.size() && unescaped.at(i) == ' ')
        ++i;
    if (i < unescaped.size() && unescaped.at(i) == '"') {
        bool closed = false;
        for (++i; i < unescaped.size(); ++i) {
            const QChar ch = unescaped.at(i);
            if (ch == '\\' && i + 1 < unescaped.size()) {
                program += unescaped.at(++i);
            } else if (ch == '"') {
                closed = true;
                break;
            } else {
                program += ch;
            }
        }
        if (!closed)
            return QString();
    } else {
        for (; i < unescaped.size() && unescaped.at(i) != ' '; ++i)
            program += unescaped.at(i);
    }
    return program.replace("%%", "%");
}

// The Exec value of the entry's [Desktop Entry] group; false without one.
static bool ReadStartupEntryExec(const QString& path, QString& execOut)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    bool fInGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            fInGroup = trimmed == "[Desktop Entry]";
            continue;
        }
        if (!fInGroup || trimmed.startsWith('#'))
            continue;
        const int eq = line.indexOf('=');
        if (eq < 0 || line.left(eq).trimmed() != "Exec")
            continue;
        QString value = line.mid(eq + 1);
        while (value.startsWith(' '))
            value.remove(0, 1);
        execOut = value;
        return true;
    }
    return false;
}

bool GetStartOnSystemStartup()
{
    QString exec;
    if (!ReadStartupEntryExec(StartupEntryPath(), exec))
        return false;
    return DesktopEntryProgram(exec) == QCoreApplication::applicationFilePath();
}

bool SetStartOnSystemStartup(bool fAutoStart)
{
    const QString path = StartupEntryPath();
    const bool fInList = GetStartOnSystemStartup();
    if (fAutoStart == fInList)
        return true;

    if (!fAutoStart) {
        if (!QFile::remove(path)) {
            LogPrintf("GUI: could not remove the start-on-login entry %s\n", path.toStdString().c_str());
            return false;
        }
        return true;
    }

    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        LogPrintf("GUI: could not make the folder of the start-on-login entry %s\n", path.toStdString().c_str());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        LogPrintf("GUI: could not write the start-on-login entry %s\n", path.toStdString().c_str());
        return false;
    }
    const QString entry = QString("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Tavrin\n"
                                  "Exec=%1\n"
                                  "Terminal=false\n")
                              .arg(DesktopEntryExec(QCoreApplication::applicationFilePath()));
    const QByteArray bytes = entry.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        LogPrintf("GUI: could not write the start-on-login entry %s\n", path.toStdString().c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Room for texts
// ---------------------------------------------------------------------------

void fitPlaceholder(QLineEdit* widget)
{
    const QMargins margins = widget->textMargins();
    // QLineEdit keeps 2 pixels of its own on each side of the text.
    const int nText = widget->fontMetrics().horizontalAdvance(widget->placeholderText()) + margins.left() +
                      margins.right() + 4;
    QStyleOptionFrame option;
    option.initFrom(widget);
    option.lineWidth = widget->hasFrame() ? widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, widget) : 0;
    const QSize size = widget->style()->sizeFromContents(QStyle::CT_LineEdit, &option,
                                                         QSize(nText + 2 * option.lineWidth, widget->height()), widget);
    widget->setMinimumWidth(qMax(widget->minimumWidth(), size.width()));
}

void fitDialogToContents(QDialog* dialog)
{
    QLayout* layout = dialog->layout();
    if (!layout)
        return;
    layout->activate();
    const int nWidth = qMax(dialog->width(), layout->totalMinimumSize().width());
    const int nHeight = layout->hasHeightForWidth() ? layout->totalHeightForWidth(nWidth) : layout->totalSizeHint().height();
    dialog->resize(nWidth, qMax(dialog->height(), nHeight));
}

// ---------------------------------------------------------------------------
// Dark style
// ---------------------------------------------------------------------------

void SetBlackThemeQSS(QApplication& app)
{
    app.setStyleSheet(
        "QWidget { background: rgb(15,15,15); }"
        "QFrame { border: none; }"
        "QComboBox { background: rgb(20,20,20); color: rgb(255,255,255); }"
        "QPushButton { background: rgb(166,13,7); color: rgb(240,240,240); }"
        "QDoubleSpinBox { background: rgb(20,20,20); color: rgb(240,240,240); border: 1px solid rgb(60,60,60); }"
        "QLineEdit { background: rgb(20,20,20); color: rgb(240,240,240); border: 1px solid rgb(60,60,60); }"
        "QTextEdit { background: rgb(20,20,20); color: rgb(240,240,240); }"
        "QPlainTextEdit { background: rgb(20,20,20); color: rgb(240,240,240); }"
        "QMenuBar { background: rgb(15,15,15); color: rgb(240,240,240); }"
        "QMenuBar::item:selected { background-color: rgb(166,13,7); color: rgb(240,240,240) }"
        "QMenu { background: rgb(15,15,15); color: rgb(240,240,240); }"
        "QMenu::item:selected { background-color: rgb(166,13,7); }"
        "QLabel { color: rgb(240,240,240); }"
        "QScrollBar { color: rgb(240,240,240); }"
        "QCheckBox { color: rgb(240,240,240); }"
        "QRadioButton { color: rgb(240,240,240); }"
        "QListView { color: rgb(230,230,230); }"
        "QTabBar::tab { color: rgb(240,240,240); border: 1px solid rgb(60,60,60); border-bottom: none; padding: 5px; }"
        "QTabBar::tab:selected { background: rgb(166,13,7); }"
        "QTabBar::tab:!selected { background: rgb(20,20,20); margin-top: 2px; }"
        "QTabWidget::pane { border: 1px solid rgb(60,60,60); }"
        "QToolButton { background: rgb(15,15,15); color: #ffffff; font-size: 13px; font-weight: 500; "
        "font-family: 'Roboto'; padding: 5px; padding-left: 8px; border: none; }"
        "QToolButton:hover { background-color: #404040; border: none; padding-top: 5px; padding-bottom: 5px; }"
        "QToolButton:checked { background-color: #ffffff; color: #B22222; border: none; padding-top: 5px; "
        "padding-bottom: 5px; }"
        "QToolButton:pressed { background-color: #696969; border: none; padding-top: 5px; padding-bottom: 5px; }"
        "QProgressBar { color: rgb(240,240,240); border-color: rgb(15,15,15); border-width: 0px; "
        "border-style: solid; }"
        "QProgressBar::chunk { background: rgb(166,13,7); }"
        "QTreeView::item { background: rgb(15,15,15); color: rgb(240,240,240); }"
        "QTreeView::item:selected { background-color: rgb(15,15,15); }"
        "QTreeView::branch { background-color: rgb(15,15,15); }"
        "QTreeView::branch:open { image: url(:/icons/black/tree_open); }"
        "QTreeView::branch:closed:has-children { image: url(:/icons/black/tree_close); }"
        "QTableView { background: rgb(15,15,15); color: rgb(240,240,240); gridline-color: rgb(60,60,60); }"
        "QHeaderView::section { background: rgb(166,13,7); color: rgb(240,240,240); }"
        // The forms' address-book icon is dark, for light buttons.
        "#addressBookButton, #addressBookButton_SM, #addressBookButton_VM { qproperty-icon: url(:/icons/address-book); }"
        "QToolBar { background: rgb(15,15,15); border: none; }");
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

QString boostPathToQString(const boost::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

boost::filesystem::path qstringToBoostPath(const QString& path)
{
    return boost::filesystem::path(path.toStdString().c_str());
}

QString formatDurationStr(int secs)
{
    QStringList strList;
    const int days = secs / 86400;
    const int hours = (secs % 86400) / 3600;
    const int mins = (secs % 3600) / 60;
    const int seconds = secs % 60;

    if (days)
        strList.append(QObject::tr("%1 d").arg(days));
    if (hours)
        strList.append(QObject::tr("%1 h").arg(hours));
    if (mins)
        strList.append(QObject::tr("%1 m").arg(mins));
    if (seconds || (!days && !hours && !mins))
        strList.append(QObject::tr("%1 s").arg(seconds));
    return strList.join(" ");
}

QString formatServicesStr(quint64 mask)
{
    QStringList strList;
    for (int i = 0; i < 8; i++) {
        const quint64 check = 1ULL << i;
        if (!(mask & check))
            continue;
        if (check == 1)
            strList.append(QObject::tr("NETWORK"));
        else
            strList.append(QString("%1[%2]").arg(QObject::tr("UNKNOWN")).arg(check));
    }
    if (strList.isEmpty())
        return QObject::tr("None");
    return strList.join(" & ");
}

QString formatPingTime(double dPingTime)
{
    if (dPingTime == 0)
        return QObject::tr("N/A");
    return QObject::tr("%1 s").arg(QString::number(dPingTime, 'f', 3));
}

QString formatTimeOffset(int64_t nTimeOffset)
{
    return QObject::tr("%1 s").arg(QString::number((int)nTimeOffset, 10));
}
} // namespace GUIUtil
