#pragma once
// The "Formula Editor" window: the user types a formula over the statistic
// variables and gets its value for every member of the first team of the
// selected combat, in one line of text. Every calculation parses the text anew;
// the editor never changes the combat or the engine.

#include <QWidget>

class Combat;
class Formula;
class Parser;
class Ui_FormulaWidget;

class FormulaWidget : public QWidget
{
    Q_OBJECT
public:
    // parser is the one that owns combat: its lock guards each calculation
    // while a read may still extend the combat. Null for a combat that no read
    // extends.
    FormulaWidget(Combat* combat, QWidget* parent = nullptr, const Parser* parser = nullptr);
    ~FormulaWidget() override;

    // Stores the combat (and its parser, as in the constructor) and calculates
    // with the text currently typed.
    void setCombat(Combat* combat, const Parser* parser = nullptr);

private slots:
    void on_btnSubmit_clicked();

private:
    Ui_FormulaWidget* ui;
    Formula* formula;
    Combat* combat;
    const Parser* parser;
};
