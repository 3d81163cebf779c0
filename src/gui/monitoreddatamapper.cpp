/*
 * Maps widgets to sections as the base mapper does, then ties the change signal of each widget's
 * user property to viewModified.
 */
#include "gui/monitoreddatamapper.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <QWidget>

MonitoredDataMapper::MonitoredDataMapper(QObject* parent) : QDataWidgetMapper(parent)
{
}

void MonitoredDataMapper::addMapping(QWidget* widget, int section)
{
    QDataWidgetMapper::addMapping(widget, section);
    addChangeMonitor(widget);
}

void MonitoredDataMapper::addMapping(QWidget* widget, int section, const QByteArray& propertyName)
{
    QDataWidgetMapper::addMapping(widget, section, propertyName);
    addChangeMonitor(widget);
}

// The target is itself a signal, so a widget's change is passed straight on. A widget without a
// user property yields notify index -1 and stays unconnected.
void MonitoredDataMapper::addChangeMonitor(QWidget* widget)
{
    const QMetaProperty prop = widget->metaObject()->userProperty();
    const int signal = prop.notifySignalIndex();
    const int method = metaObject()->indexOfMethod("viewModified()");
    if (signal != -1 && method != -1)
        QMetaObject::connect(widget, signal, this, method);
}
