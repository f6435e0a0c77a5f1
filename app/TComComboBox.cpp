/*
 * Fills the selector from a port list, selects the link's current port and passes a later choice
 * by the user on to the link.
 */
#include "app/TComComboBox.h"

#include "app/FailureReport.h"

#include <QCollator>
#include <algorithm>

namespace tolvik {

void SortPortNames(QStringList& names) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    // Names that compare equal, such as two differing only in case, keep the order the system gave
    // them.
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
}

TComComboBox::TComComboBox(QWidget* parent) : QComboBox(parent) {
    setMaxVisibleItems(8);
    // activated comes only from the user (mouse, arrow keys, typed letters), never from
    // filling or selecting in code.
    ConnectReported(this, &QComboBox::activated, this, [this](int index) { ApplyChoice(index); });
}

void TComComboBox::SetComProperty(TComProperty property, const PortList& ports) {
    clear();
    if (property != TComProperty::cpPort)
        return;
    QStringList names = ports.Names();
    SortPortNames(names);
    addItems(names);
    const QString current = link_ ? QString::fromStdString(link_->Port()) : QString();
    // A port that is not in the list gives index -1, which leaves the box without a selection
    // instead of on its first entry.
    setCurrentIndex(findText(current, Qt::MatchFixedString)); // MatchFixedString ignores case
}

void TComComboBox::ApplyChoice(int index) {
    if (!autoApply_ || !link_ || index < 0)
        return;
    link_->SetPort(itemText(index).toStdString());
}

} // namespace tolvik
