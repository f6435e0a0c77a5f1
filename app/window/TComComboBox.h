// SPDX-License-Identifier: MIT
#pragma once

#include "app/window/PortList.h"
#include "link/SerialLink.h"

#include <QComboBox>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tolvik {

enum class TComProperty { cpNone, cpPort };

// The port selector: lists the system's serial ports once and, with AutoApply on,
// hands the user's choice to the link at once. Each entry's tooltip tells its adapter apart;
// the selector's own tooltip describes the port in use, or the stored one it does not list.
class TComComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComComboBox(QWidget* parent = nullptr);

    void SetComPort(SerialLink* link) { link_ = link; }
    // What applies a choice instead of setting the link's port directly (the panel's own
    // operation, which shows the outcome).
    void SetPortChoice(std::function<void(const std::string& port)> choose) {
        choose_ = std::move(choose);
    }
    // Fills the list from ports and selects the link's port, compared ignoring case;
    // applies nothing. Throws when the list cannot be read, leaving it empty.
    void SetComProperty(TComProperty property, const PortList& ports);
    void SetAutoApply(bool apply) { autoApply_ = apply; }
    bool AutoApply() const { return autoApply_; }

private:
    void ApplyChoice(int index);
    void ShowPortToolTip();

    SerialLink* link_ = nullptr;
    std::function<void(const std::string& port)> choose_;
    bool autoApply_ = false;
    std::vector<PortEntry> entries_; // in the list's order
};

// Sorts ports by name as text ignoring case, in the user's locale: COM10 before COM2.
void SortPortEntries(std::vector<PortEntry>& entries);

} // namespace tolvik
