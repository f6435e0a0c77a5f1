#include "app/PortList.h"
#include "app/Unit1.h"
#include "link/TComPort.h"
#include "settings/SettingsFilePath.h"
#include "settings/ini/IniFile.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    tolvik::TForm1 Form1({
        std::make_unique<tolvik::TComPort>(),
        std::make_unique<tolvik::IniFile>(tolvik::SettingsFilePath()),
        tolvik::SystemPortList(),
        {},
    });
    Form1.show();
    return application.exec();
}
