#pragma once

#include <QPalette>
#include <QPoint>
#include <QWidget>

#include <map>

class ClientConfig;
class Combat;
class Entity;
class Parser;
class QLabel;
class QMouseEvent;
class QPaintEvent;
struct Ui_OverlayWidget;

// The small frameless window that stays above all others and ranks the players
// of one combat by damage per second, on a black background of adjustable
// transparency. It can be dragged anywhere and remembers its position. It reads
// the combat only while it rebuilds (construction and setCombat) and never
// refreshes by itself.
class OverlayWidget : public QWidget
{
    Q_OBJECT
public:
    // parser is the one that owns combat: its lock guards each rebuild while a
    // read may still extend the combat. Null for a combat that no read extends.
    OverlayWidget(Combat* combat, ClientConfig* config, QWidget* parent = nullptr,
                  const Parser* parser = nullptr);
    ~OverlayWidget() override;

    // Stores the combat (and its parser, as in the constructor) and rebuilds.
    void setCombat(Combat* combat, const Parser* parser = nullptr);

    Combat* currentCombat() const { return combat; }
    int currentBackgroundAlpha() const { return backgroundAlpha; }

public slots:
    void onReload();
    void setBackgroundAlpha(int alpha);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void clearRows();

    QPoint dragOffset;
    int backgroundAlpha;
    QPalette textPalette;
    Ui_OverlayWidget* ui;
    Combat* combat;
    ClientConfig* config;
    std::map<Entity*, QLabel*> rows;
    const Parser* parser;
};
