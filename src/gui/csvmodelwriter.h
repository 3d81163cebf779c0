#ifndef TAVRIN_GUI_CSVMODELWRITER_H
#define TAVRIN_GUI_CSVMODELWRITER_H

#include <QList>
#include <QObject>

class QAbstractItemModel;

// The window's one CSV format: every field quoted with inner quotes doubled,
// commas between fields, "\n" after every line, UTF-8 without a byte-order
// mark. Shows nothing: the caller reports the result.
class CSVModelWriter : public QObject
{
    Q_OBJECT

public:
    explicit CSVModelWriter(const QString& filename, QObject* parent = nullptr);

    void setModel(const QAbstractItemModel* model);
    void addColumn(const QString& title, int column, int role = Qt::EditRole);

    // False when the file cannot be opened or reports an error once closed;
    // each call rewrites the file.
    bool write();

private:
    struct Column {
        QString title;
        int column;
        int role;
    };

    QString filename;
    const QAbstractItemModel* model = nullptr;
    QList<Column> columns;
};

#endif // TAVRIN_GUI_CSVMODELWRITER_H
