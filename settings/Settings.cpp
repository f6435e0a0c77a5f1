#include "Settings.h"

#include <string>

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

void SettingsOutputStore::StoreOutputValue(std::uint8_t value) {
    store_.WriteString("Output", "Value", std::to_string(value));
}

} // namespace tolvik
