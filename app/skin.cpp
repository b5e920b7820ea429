/*
 * Supplies one Qt style sheet that paints the whole window in grey top-to-bottom gradients: the
 * form background, the top panel, tabs, group boxes, line edits, lists and buttons. Several
 * selectors depend on names and properties that the form sets. Form1 and sPanel1 are object names.
 * flatBorder is a property that one certificate field carries. autoRaise is turned on by the
 * form's tool buttons. Focused edits, lists and buttons share one blue-grey border colour, and
 * text and list selections share one highlight.
 */
#include "skin.h"

#include "platform/fonts.h"

namespace kalibr::app {

// Kept as a raw string literal, so the sheet's quotes and braces need no escaping.
QString skinStyleSheet() {
    // Each gradient runs from y1:0 at the top to y2:1 at the bottom. Hover lightens the button
    // gradient, and pressed reverses it from dark to light. The pane's top: -1px lifts it one
    // pixel so its top border meets the tabs, whose bottom borders are removed. The group box's
    // 7-pixel top margin is where its title sits.
    return QStringLiteral(R"(
TForm1, QWidget#Form1 {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e4e4e4, stop:0.5 #d2d2d2, stop:1 #c4c4c4);
}
QFrame#sPanel1 {
    border: 1px solid #9a9a9a;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f2f2f2, stop:1 #c8c8c8);
}
QTabWidget::pane {
    border: 1px solid #8e8e8e;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e9e9e9, stop:1 #d3d3d3);
    top: -1px;
}
QTabBar::tab {
    border: 1px solid #8e8e8e;
    border-bottom: none;
    border-top-left-radius: 3px;
    border-top-right-radius: 3px;
    padding: 3px 8px;
    margin-right: 1px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f4f4, stop:1 #c6c6c6);
}
QTabBar::tab:selected {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e9e9e9);
}
QGroupBox {
    border: 1px solid #a3a3a3;
    border-radius: 3px;
    margin-top: 7px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 8px;
    padding: 0 3px;
}
QLineEdit {
    border: 1px solid #8c8c8c;
    border-radius: 2px;
    background: #ffffff;
    padding: 0;
    selection-background-color: #6d8fb3;
}
QLineEdit[flatBorder="true"] {
    border: 1px solid #b9b9b9;
    border-radius: 0;
}
QLineEdit:read-only {
    background: #efefef;
}
QLineEdit:focus, QComboBox:focus {
    border: 1px solid #4f6f92;
}
QComboBox {
    border: 1px solid #8c8c8c;
    border-radius: 2px;
    padding: 0 2px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfbfb, stop:1 #dcdcdc);
}
QComboBox QAbstractItemView {
    background: #ffffff;
    selection-background-color: #6d8fb3;
}
QPushButton, QToolButton {
    border: 1px solid #7f7f7f;
    border-radius: 3px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfdfd, stop:0.5 #e2e2e2, stop:1 #c9c9c9);
    padding: 1px 4px;
}
QPushButton:hover, QToolButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:0.5 #ececec, stop:1 #d6d6d6);
}
QPushButton:pressed, QToolButton:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #bdbdbd, stop:1 #e0e0e0);
}
QPushButton:focus, QToolButton:focus {
    border: 1px solid #4f6f92;
}
QToolButton[autoRaise="true"] {
    padding: 0;
    border: 1px solid transparent;
    background: transparent;
}
QToolButton[autoRaise="true"]:hover {
    border: 1px solid #8f8f8f;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #d8d8d8);
}
QLabel { color: #000000; background: transparent; }
QToolTip { color: #000000; background: #ffffe1; border: 1px solid #767676; }
)");
}

} // namespace kalibr::app
