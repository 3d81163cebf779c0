// The CSV writer: the exact bytes for quotes, commas, line breaks and empty
// fields, the header without a model, a missing folder, a rewrite, and a
// file written under a non-UTF-8 locale read back by Python's csv module.

#include "gui/csvmodelwriter.h"

#include "test/lib/python_child.h"

#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QStandardItemModel* Table(const std::vector<std::vector<QString>>& rows)
{
    QStandardItemModel* model = new QStandardItemModel((int)rows.size(), 2);
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 2; ++c)
            model->setData(model->index((int)r, c), rows[r][c], Qt::EditRole);
    return model;
}

} // namespace

TEST(CSVModelWriter, ExactBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    struct Case {
        const char* name;
        std::vector<std::vector<QString>> rows;
        QByteArray expected; // after the header line
    };
    const QByteArray header = "\"Label\",\"Address\"\n";
    const Case cases[] = {
        {"plain", {{"a", "b"}}, "\"a\",\"b\"\n"},
        {"quotes doubled", {{"\"J\"", "x\"y"}}, "\"\"\"J\"\"\",\"x\"\"y\"\n"},
        {"comma and line break kept", {{"a, b", "one\ntwo"}}, "\"a, b\",\"one\ntwo\"\n"},
        {"empty fields and spaces", {{"", " x "}}, "\"\",\" x \"\n"},
        {"no rows", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QStandardItemModel> model(Table(c.rows));
        CSVModelWriter writer(path);
        writer.setModel(model.get());
        writer.addColumn("Label", 0, Qt::EditRole);
        writer.addColumn("Address", 1, Qt::EditRole);
        ASSERT_TRUE(writer.write());
        EXPECT_EQ(Read(path), header + c.expected);
    }

    // Without a model: the header alone; the first write's rows are gone.
    CSVModelWriter headerOnly(path);
    headerOnly.addColumn("Ti\"tle", 0, Qt::EditRole);
    ASSERT_TRUE(headerOnly.write());
    EXPECT_EQ(Read(path), QByteArray("\"Ti\"\"tle\"\n"));

    CSVModelWriter nowhere(dir.filePath("missing/out.csv"));
    EXPECT_FALSE(nowhere.write());
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/out.csv")));
}

// Written as UTF-8 whatever the locale's codec, without a byte-order mark.
TEST(CSVModelWriter, Utf8UnderANonUtf8Locale)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zoe.csv");
    QTextCodec* saved = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1")); // what LANG=C gives
    const QString label = QString::fromUtf8("Zo\xc3\xab, \"x\"\nnew");
    std::unique_ptr<QStandardItemModel> model(Table({{label, "TXa5CGhmzr6kSUGZTwRZYfxRVkBgwbRiHe"}, {"", "b"}}));
    CSVModelWriter writer(path);
    writer.setModel(model.get());
    writer.addColumn("Label", 0, Qt::EditRole);
    writer.addColumn("Address", 1, Qt::EditRole);
    const bool fWritten = writer.write();
    QTextCodec::setCodecForLocale(saved);
    ASSERT_TRUE(fWritten);

    const ToolRun run = RunPythonTool("gui/read_csv.py", {path.toStdString()});
    ASSERT_EQ(run.status, 0) << run.Text();
    EXPECT_EQ(run.First("BOM "), "0");
    EXPECT_EQ(run.Tagged("ROW "), (std::vector<std::string>{"[\"Label\", \"Address\"]",
                                                            "[\"Zo\\u00eb, \\\"x\\\"\\nnew\", "
                                                            "\"TXa5CGhmzr6kSUGZTwRZYfxRVkBgwbRiHe\"]",
                                                            "[\"\", \"b\"]"}));
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "END");
}
