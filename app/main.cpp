#include "app/PortList.h"
#include "app/Unit1.h"
#include "link/TComPort.h"
#include "settings/SettingsFilePath.h"
#include "settings/ini/IniFile.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    tolvik::TForm1Parts parts;
    parts.ComPort = std::make_unique<tolvik::TComPort>();
    parts.Settings = std::make_unique<tolvik::IniFile>(tolvik::SettingsFilePath());
    parts.Ports = tolvik::SystemPortList();
    tolvik::TForm1 Form1(std::move(parts));
    Form1.show();
    return application.exec();
}
