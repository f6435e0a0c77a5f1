// SPDX-License-Identifier: MIT
#include "settings/Settings.h"

#include "link/TBaudRate.h"
#include "settings/ini/StrToIntDef.h"

namespace tolvik {

void LoadSettings(SettingsStore& store, SerialLink& link, RelayBank& bank) {
    link.SetPort(store.ReadString("Serial", "Com", "COM1"));
    link.SetBaudRate(StrToBaudRate(store.ReadString("Serial", "BaudRate", "9600")));
    bank.LoadOutputValue(StrToIntDef(store.ReadString("Output", "Value", ""), 0));
}

void SaveSettings(SettingsStore& store, SerialLink& link) {
    link.SetConnected(false);
    store.WriteString("Serial", "Com", link.Port());
    store.WriteString("Serial", "BaudRate", BaudRateToStr(link.BaudRate()));
}

} // namespace tolvik
