#pragma once

#include <QObject>

// Tells when a tray host may have come or gone, so the owner asks again whether there is one (Qt answers
// that question; it says nothing when the answer changes). Signals come on the object's thread.
class TrayHostWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void mayHaveChanged();
};
