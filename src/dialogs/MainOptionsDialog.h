#pragma once

#include "graphics/sys_font_list.h"

#include <QMainWindow>
#include <QRgb>

class QAction;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSpinBox;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QtColorComboBox;
class QtFontComboBox;

// The default text style the options edit: family, size in points, colour as RGB.
struct OptionsFont
{
    QString family;
    int size = 12;
    QRgb color = 0;
};

// The application's "Options" window: a tool bar of page buttons (System, Forms, Editing,
// Language, Update) over a stack of pages and OK/Cancel. The caller fills it through the
// setters, shows it and waits until it is hidden; after OK (isAccepted) it reads the values
// back. The window itself writes only the "lang" setting.
class MainOptionsDialog : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainOptionsDialog(QWidget *parent = nullptr);
    ~MainOptionsDialog() override;

    void setFontList(const QList<sys_font_list_t> &fonts);
    void setValues(int moveTime, bool openAfterSaving, bool selectOnHover, bool smoothing,
                   int updateInterval, bool pdfA, const OptionsFont &font, bool backupFile,
                   int destination, const QString &destinationFolder, bool showMediaBox);
    void getValues(int &moveTime, bool &openAfterSaving, bool &selectOnHover, bool &smoothing,
                   int &updateInterval, bool &pdfA, OptionsFont &font, bool &backupFile,
                   int &destination, QString &destinationFolder, bool &showMediaBox) const;
    void setHighlightColors(QRgb highlight, QRgb required);
    void getHighlightColors(QRgb &highlight, QRgb &required) const;
    void setUpdatePageVisible(bool visible);
    bool isAccepted() const { return accepted; }
    QString languageId() const { return language; }

    // The language list's identifiers; entry 0 is "default" (the built-in texts).
    static QStringList languageIds();

    // The form's widgets, for the window's callers and tests.
    QToolBar *toolBar = nullptr;
    QAction *actionSystem = nullptr;
    QAction *actionForms = nullptr;
    QAction *actionEditing = nullptr;
    QAction *actionLanguage = nullptr;
    QAction *actionUpdate = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QCheckBox *checkBox_3 = nullptr;
    QCheckBox *ch_pdfa = nullptr;
    QCheckBox *checkBox = nullptr;
    QCheckBox *ch_backup_file = nullptr;
    QComboBox *cb_destination = nullptr;
    QToolButton *tb_browse = nullptr;
    QComboBox *cb_mediabox = nullptr;
    QtColorComboBox *highlightPicker = nullptr;
    QtColorComboBox *requiredPicker = nullptr;
    QCheckBox *checkBox_2 = nullptr;
    QSpinBox *spinBox = nullptr;
    QtFontComboBox *fontPicker = nullptr;
    QSpinBox *sp_font_size = nullptr;
    QtColorComboBox *fontColorPicker = nullptr;
    QComboBox *cb_language = nullptr;
    QComboBox *cb_updates = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void on_actionEditing_triggered(bool checked);
    void on_actionForms_triggered(bool checked);
    void on_actionSystem_triggered(bool checked);
    void on_actionLanguage_triggered(bool checked);
    void on_actionUpdate_triggered(bool checked);
    void LangcurrentIndexChanged(int index);
    void cb_destination_changed(int index);
    void tb_browse_clicked(bool checked);
    void buttonBox_accepted();

private:
    void showPage(int index);
    void fillLanguageList();
    void selectLanguageFromSettings();

    bool accepted = false;
    QString customFolder;
    QString language;
};
