#include "gui/csvmodelwriter.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QTextCodec>
#include <QTextStream>

namespace {

void WriteValue(QTextStream& f, const QString& value)
{
    QString escaped = value;
    escaped.replace('"', "\"\"");
    f << "\"" << escaped << "\"";
}

void WriteSep(QTextStream& f) { f << ","; }

void WriteNewline(QTextStream& f) { f << "\n"; }

} // namespace

CSVModelWriter::CSVModelWriter(const QString& filenameIn, QObject* parent) : QObject(parent), filename(filenameIn) {}

void CSVModelWriter::setModel(const QAbstractItemModel* modelIn) { model = modelIn; }

void CSVModelWriter::addColumn(const QString& title, int column, int role) { columns.append(Column{title, column, role}); }

bool CSVModelWriter::write()
{
    QFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    // UTF-8 whatever the locale: under LANG=C the stream would write
    // something else.
    out.setCodec(QTextCodec::codecForName("UTF-8"));
    out.setGenerateByteOrderMark(false);

    const int numRows = model ? model->rowCount() : 0;
    for (int i = 0; i < columns.size(); ++i) {
        if (i != 0)
            WriteSep(out);
        WriteValue(out, columns[i].title);
    }
    WriteNewline(out);
    for (int j = 0; j < numRows; ++j) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i != 0)
                WriteSep(out);
            const QVariant data = model->index(j, columns[i].column).data(columns[i].role);
            WriteValue(out, data.toString());
        }
        WriteNewline(out);
    }
    out.flush();
    file.close();
    return file.error() == QFile::NoError;
}
