#include "gui/transactiondescdialog.h"

#include "gui/transactiontablemodel.h"

#include "ui_transactiondescdialog.h"

#include <QGuiApplication>
#include <QLayout>
#include <QModelIndex>
#include <QScreen>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>
#include <memory>

TransactionDescDialog::TransactionDescDialog(const QModelIndex& idx, QWidget* parent)
    : QDialog(parent), ui(new Ui::TransactionDescDialog)
{
    ui->setupUi(this);
    const QString desc = idx.data(TransactionTableModel::DetailsHtmlRole).toString();
    ui->detailText->setHtml(desc);
    fitToText();
}

void TransactionDescDialog::fitToText()
{
    // The form's 620 by 250 cut the page off before the transaction's id: the
    // dialog takes the width of the longest word and the height of the whole
    // page, within the screen (the scroll bar stays for what cannot fit).
    layout()->activate();
    QTextEdit* text = ui->detailText;
    QTextDocument* doc = text->document();
    const QSize around = size() - text->viewport()->size();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() * 9 / 10 : QSize(1280, 720);
    // Wide enough for its longest word (the id is one), at a width the lines
    // then wrap at, and as high as the page is at that width.
    const std::unique_ptr<QTextDocument> probe(doc->clone());
    QTextOption option = probe->defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    probe->setDefaultTextOption(option);
    probe->setTextWidth(0);
    const int nWidth = qBound(text->viewport()->width(), (int)std::ceil(probe->idealWidth()), room.width() - around.width());
    probe->setDefaultTextOption(doc->defaultTextOption());
    probe->setTextWidth(nWidth);
    const int nHeight = (int)std::ceil(probe->size().height());
    resize(QSize(nWidth, qMax(nHeight, text->viewport()->height())).boundedTo(room - around) + around);
}

TransactionDescDialog::~TransactionDescDialog() { delete ui; }
