#include "mainwindow.h"

#include "ui_mainwindow.h"

void MainWindow::on_actionCopy_Summary_triggered() {}

void MainWindow::on_actionExtract_Combat_triggered() {}

void MainWindow::on_actionUpload_triggered()
{
    on_actionUpload_triggered(true);
}

void MainWindow::on_actionUpload_triggered(bool notification) {}
