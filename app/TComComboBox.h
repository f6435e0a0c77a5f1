#pragma once

#include "app/PortList.h"
#include "link/SerialLink.h"

#include <QComboBox>

namespace tolvik {

enum class TComProperty { cpNone, cpPort };

// The port selector: lists the system's serial ports once and, with AutoApply on,
// hands the user's choice to the link at once.
class TComComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComComboBox(QWidget* parent = nullptr);

    void SetComPort(SerialLink* link) { link_ = link; }
    // Fills the list from ports and selects the link's port, compared ignoring case;
    // applies nothing. Throws when the list cannot be read, leaving it empty.
    void SetComProperty(TComProperty property, const PortList& ports);
    void SetAutoApply(bool apply) { autoApply_ = apply; }
    bool AutoApply() const { return autoApply_; }

private:
    void ApplyChoice(int index);

    SerialLink* link_ = nullptr;
    bool autoApply_ = false;
};

// Sorts port names as text ignoring case, in the user's locale: COM10 before COM2.
void SortPortNames(QStringList& names);

} // namespace tolvik
