#ifndef TAVRIN_GUI_MONITOREDDATAMAPPER_H
#define TAVRIN_GUI_MONITOREDDATAMAPPER_H

#include <QDataWidgetMapper>

class QWidget;

// A data-widget mapper that tells when the user changes any mapped widget
// (viewModified), through the notify signal of the widget's user property,
// the property the mapper reads and writes. A widget whose user property has
// no notify signal is mapped but not watched.
class MonitoredDataMapper : public QDataWidgetMapper
{
    Q_OBJECT

public:
    explicit MonitoredDataMapper(QObject* parent = nullptr);

    void addMapping(QWidget* widget, int section);
    void addMapping(QWidget* widget, int section, const QByteArray& propertyName);

Q_SIGNALS:
    void viewModified();

private:
    void addChangeMonitor(QWidget* widget);
};

#endif // TAVRIN_GUI_MONITOREDDATAMAPPER_H
