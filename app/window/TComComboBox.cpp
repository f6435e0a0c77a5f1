// SPDX-License-Identifier: MIT
#include "app/window/TComComboBox.h"

#include "app/report/FailureReport.h"
#include "app/text/SafeText.h"
#include "app/window/PlainText.h"
#include "link/DevicePath.h"

#include <QCollator>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tolvik {

namespace {

// What the selector says when the stored port is none of its entries: the field is empty,
// yet the link goes on with that port.
QString UnlistedPortToolTip(const std::string& port, const std::vector<PortEntry>& entries) {
    const std::string device = DevicePath(port);
    QString stored = SafeText(port);
    if (device != port)
        stored += QStringLiteral(" (%1)").arg(SafeText(device));
    QString text = QStringLiteral("Stored port: %1. It is not in this list, so the field is "
                                  "empty; the link keeps using it. Choosing an entry replaces it.")
                       .arg(stored);
    // A stable name (/dev/serial/by-id/...) leads to a device the list may show by its own name.
    std::error_code error;
    const std::string target = std::filesystem::canonical(device, error).string();
    if (!error && target != device) {
        for (const PortEntry& entry : entries)
            if (entry.location.toStdString() == target)
                text += QStringLiteral(" Today it leads to %1.").arg(SafeText(entry.name));
    }
    return text;
}

} // namespace

void SortPortEntries(std::vector<PortEntry>& entries) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    std::stable_sort(entries.begin(), entries.end(), [&](const PortEntry& a, const PortEntry& b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

TComComboBox::TComComboBox(QWidget* parent) : QComboBox(parent) {
    setMaxVisibleItems(8);
    // activated comes only from the user (mouse, arrow keys, typed letters), never from
    // filling or selecting in code.
    ConnectReported(this, &QComboBox::activated, this, [this](int index) { ApplyChoice(index); });
    ConnectReported(this, &QComboBox::currentIndexChanged, this, [this] { ShowPortToolTip(); });
}

void TComComboBox::SetComProperty(TComProperty property, const PortList& ports) {
    clear();
    entries_.clear();
    if (property != TComProperty::cpPort)
        return;
    std::vector<PortEntry> entries = ports.Entries();
    SortPortEntries(entries);
    entries_ = std::move(entries);
    for (const PortEntry& entry : entries_) {
        addItem(entry.name);
        setItemData(count() - 1, PlainToolTip(PortEntryToolTip(entry)), Qt::ToolTipRole);
    }
    const QString current = link_ ? QString::fromStdString(link_->Port()) : QString();
    setCurrentIndex(findText(current, Qt::MatchFixedString)); // MatchFixedString ignores case
    ShowPortToolTip();
}

void TComComboBox::ApplyChoice(int index) {
    if (!autoApply_ || !link_ || index < 0)
        return;
    if (choose_)
        choose_(itemText(index).toStdString());
    else
        link_->SetPort(itemText(index).toStdString());
}

void TComComboBox::ShowPortToolTip() {
    if (currentIndex() >= 0)
        setToolTip(itemData(currentIndex(), Qt::ToolTipRole).toString());
    else if (link_)
        setToolTip(PlainToolTip(UnlistedPortToolTip(link_->Port(), entries_)));
    else
        setToolTip({});
}

} // namespace tolvik
