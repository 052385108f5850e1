/*
 * Each submit parses the typed text afresh into an owned Formula. It then binds the formula to the
 * combat and evaluates it for every first-team member, doing both under the parser's lock when a
 * parser was given, and builds one output line from the results.
 */
#include "formulawidget.h"

#include "ui_formulawidget.h"

#include "combat.h"
#include "entity.h"
#include "formula.h"
#include "numbertext.h"
#include "parserlock.h"
#include "team.h"

#include <optional>
#include <string>

FormulaWidget::FormulaWidget(Combat* combat, QWidget* parent, const Parser* parser)
    : QWidget(parent), ui(new Ui_FormulaWidget), formula(nullptr), combat(combat), parser(parser)
{
    ui->setupUi(this);
}

FormulaWidget::~FormulaWidget()
{
    delete ui;
    delete formula;
}

void FormulaWidget::setCombat(Combat* newCombat, const Parser* newParser)
{
    combat = newCombat;
    parser = newParser;
    // Recalculating at once keeps the output in step with the new combat; an invalid or empty text
    // shows the error message instead.
    on_btnSubmit_clicked();
}

void FormulaWidget::on_btnSubmit_clicked()
{
    // Because create returns null on failure, the pointer never dangles after this delete, and the
    // destructor can always delete it.
    delete formula;
    const std::string text = ui->txtFormula->toPlainText().toStdString();
    formula = Formula::create(text, std::string(), 0);
    if (formula == nullptr) {
        ui->txtOutput->setText(tr("Please specify a valid formula!"));
        return;
    }
    if (combat == nullptr) {
        ui->txtOutput->setText(tr("There is no combat specified yet!"));
        return;
    }

    // The combat may be the newest one, which a reload is still extending; the
    // text is built under the lock and only shown after it is released.
    std::string line;
    {
        std::optional<ParserLock> lock;
        if (parser != nullptr)
            lock.emplace(*parser);
        formula->setCombat(combat);
        line = "Ryx - " + combat->displayName() + " - ";
        for (Entity* member : combat->team1->entities())
            line += member->name() + ": " + formatDouble(formula->evaluate(member)) + " ";
    }
    ui->txtOutput->setPlainText(QString::fromStdString(line));
}
