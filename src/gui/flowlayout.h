#ifndef TAVRIN_GUI_FLOWLAYOUT_H
#define TAVRIN_GUI_FLOWLAYOUT_H

#include <QLayout>
#include <QList>
#include <QStyle>

// A layout that places its widgets in rows, left to right, starting a new row
// when the next one does not fit, as words wrap in a text. Items keep their
// size hints; one wider than the layout stands alone in its row. A negative
// spacing is taken from the parent widget's style or the parent layout.
class FlowLayout : public QLayout
{
public:
    FlowLayout(QWidget* parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    explicit FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int horizontalSpacing() const;
    int verticalSpacing() const;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QLayoutItem* takeAt(int index) override;

private:
    // Places the items in rect (only measures when testOnly); the height used.
    int doLayout(const QRect& rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric pm) const;

    QList<QLayoutItem*> itemList;
    int m_hSpace;
    int m_vSpace;
};

#endif // TAVRIN_GUI_FLOWLAYOUT_H
