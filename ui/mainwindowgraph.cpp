#include "mainwindow.h"

#include "ui_mainwindow.h"

void MainWindow::setupGraph() {}

void MainWindow::refreshGraph() {}

void MainWindow::updateGraph(AbilityComponent* component) {}

void MainWindow::setGraphMode(int mode) {}

AbilityComponent* MainWindow::currentAbilityComponent()
{
    return nullptr;
}

void MainWindow::onTreeViewSelectionChanged(QModelIndex current, QModelIndex previous) {}

void MainWindow::on_actionShow_Damage_Heal_toggled(bool on) {}

void MainWindow::on_actionDPS_HPS_toggled(bool on) {}

void MainWindow::on_tabWidget_currentChanged(int index) {}

void MainWindow::on_actionDebuff_triggered(bool on) {}

void MainWindow::on_actionBasedamage_and_heal_triggered(bool on) {}

void MainWindow::on_actionBaseDPS_and_BaseHPS_triggered(bool on) {}

void MainWindow::on_actionAttacks_triggered(bool on) {}

void MainWindow::on_graphMaxSlider_valueChanged(int value) {}
