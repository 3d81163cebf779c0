// The compiled resources: every picture, movie and translation the window
// names resolves, decodes and is not blank.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QPixmap>
#include <QLibraryInfo>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// Whether the image has more than one colour (a placeholder that drew nothing
// would be one flat colour).
bool HasContent(const QImage& image)
{
    // The format keeps alpha, so a shape of one colour on a transparent ground counts as content.
    // The image must not be null, because pixel (0, 0) is read without a check.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = argb.pixel(0, 0);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (argb.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(Resources, EveryNamedPictureDecodes)
{
    // This list is also the expected file count of the icon directory below, so a new icon has to
    // be added here, and a name may stand in it just once.
    QStringList names = {
        // The tab, menu and button icons and the tabs' checked looks.
        "overview", "receiving_addresses", "send", "transactionlist", "address-book", "masternodes", "edit",
        "invest", "discord", "block", "trade", "browse", "web", "brevalttalk", "slack", "explorer", "editcopy",
        "editpaste", "quit", "add", "remove", "brevalt", "brevalt_testnet", "overviewoverlay",
        "transactionlistoverlay", "receiving_addressesoverlay", "sendoverlay", "masternodesoverlay", "editoverlay",
        "investoverlay", "discordoverlay", "community", "communityoverlay", "chat", "forum", "address-bookoverlay",
        "blockoverlay", "tradeoverlay", "address-book-button",
        // The status bar, the console and the transaction list.
        "synced", "staking_on", "staking_off", "lock_open", "lock_closed", "tx_input", "tx_output", "tx_inout",
        "tx_mined", "transaction_confirmed", "transaction_conflicted", "eye", "eye_plus", "eye_minus",
    };
    for (int n = 0; n <= 4; ++n)
        names << QString("connect_%1").arg(n);
    for (int n = 0; n <= 5; ++n)
        names << QString("transaction_%1").arg(n);
    QStringList paths;
    for (const QString& name : names)
        paths << ":/icons/" + name;
    // Sixteen names, matching the count checked for the black directory below. The two tree
    // pictures exist in this set and not among the plain icons.
    for (const char* name : {"connect_0", "connect_1", "connect_2", "connect_3", "connect_4", "synced", "staking_on",
                             "staking_off", "lock_open", "lock_closed", "tree_open", "tree_close", "tx_input",
                             "tx_output", "tx_inout", "tx_mined"})
        paths << QString(":/icons/black/") + name;
    paths << ":/images/splash" << ":/images/header" << ":/images/about";
    // Start-up names the test network's icon without the leading slash.
    paths << ":icons/brevalt_testnet";

    // The paths have no file suffix, so QImage has to recognise each format from the data.
    for (const QString& path : paths) {
        const QImage image(path);
        // Stops here for a picture that does not load, because HasContent needs at least one
        // pixel.
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_TRUE(HasContent(image)) << path.toStdString();
    }
    EXPECT_EQ(QImage(":/images/header").size(), QSize(156, 156)) << "the tool bar shows it unscaled at 156";
    // Each listed name has loaded by now, so equal counts mean that the directory holds no file
    // the list lacks.
    EXPECT_EQ(QDir(":/icons").entryList(QDir::Files).size(), names.size());
    EXPECT_EQ(QDir(":/icons/black").entryList(QDir::Files).size(), 16);
}

TEST(Resources, SpinnerMoviesPlay)
{
    for (const char* path : {":/movies/update_spinner", ":/movies/update_spinner_black"}) {
        // Naming the format makes the check depend on Qt having a reader for it; without that
        // plugin canRead() fails and the error text says so.
        QImageReader reader(path, "mng");
        ASSERT_TRUE(reader.canRead()) << path << ": " << reader.errorString().toStdString();
        QMovie movie(path, "mng");
        ASSERT_TRUE(movie.isValid()) << path;
        // Steps by hand instead of starting the movie, so no timer or event loop is involved.
        ASSERT_TRUE(movie.jumpToFrame(0));
        // A QImage of its own, which keeps the first frame's pixels when the movie moves on, so
        // the comparison below is between two frames.
        const QImage first = movie.currentImage();
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first.size(), QSize(16, 16));
        EXPECT_TRUE(HasContent(first));
        ASSERT_TRUE(movie.jumpToNextFrame()) << path;
        EXPECT_NE(movie.currentImage(), first) << "the spinner turns";
    }
}

TEST(Resources, EveryTranslationLoads)
{
    // Kept in name order, because entryList() sorts by name and the list comparison depends on the
    // order.
    const QStringList expected = {"ar", "ca_ES", "cs", "da", "de", "el_GR", "en", "eo", "es", "es_CL",
                                  "es_DO", "fa", "fi", "fr", "fr_CA", "gl", "he", "hr", "hu", "it",
                                  "ja", "ka", "ko_KR", "lt", "nb", "nl", "pam", "pl", "pt_BR", "pt_PT",
                                  "ro_RO", "ru", "sk", "sl_SI", "sv", "tr", "uk", "zh_CN", "zh_TW"};
    EXPECT_EQ(QDir(":translations").entryList(), expected);
    for (const QString& name : expected) {
        QTranslator translator;
        // load() falls back to shorter names cut at an underscore: without es_CL it could still
        // succeed with es. The exact list comparison above is what catches a missing entry.
        EXPECT_TRUE(translator.load(name, ":/translations/")) << name.toStdString();
    }
    // Qt's own translations are installed too (for its dialogs' buttons).
    QTranslator qtTranslator;
    // Read from the directory of the Qt installation and not from the resources, so the result
    // depends on the machine the test runs on.
    EXPECT_TRUE(qtTranslator.load("qt_de", QLibraryInfo::location(QLibraryInfo::TranslationsPath)));
}
