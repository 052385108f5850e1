#include "mainwindow.h"

#include "fvupdater.h"
#include "onlineendpoints.h"

#include <QApplication>

int qMain(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.4.5"));
    QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("fraymeter.example"));

    MainWindow window;
    window.show();
    FvUpdater::Instance()->setFeedURL(OnlineEndpoints::updatesFeedUrl());
    return app.exec();
}

int main(int argc, char* argv[])
{
    return qMain(argc, argv);
}
