#pragma once

#include <QString>

class QUrl;
class QWidget;

// The questions the main window asks the user, behind one interface so that tests can
// answer them. The default implementation uses Qt's standard dialogs.
class ShellDialogs
{
public:
    enum SaveAnswer { Save, CloseWithoutSaving, Cancel };

    virtual ~ShellDialogs() = default;

    // The open dialog; an empty text when cancelled.
    virtual QString getOpenFileName(QWidget *parent, const QString &title, const QString &folder,
                                    const QString &filter);
    // The save dialog (it asks before overwriting); an empty text when cancelled. The
    // filter the user chose goes to selectedFilter.
    virtual QString getSaveFileName(QWidget *parent, const QString &title, const QString &path,
                                    const QString &filters, QString *selectedFilter);
    // The password prompt for an encrypted file; false when rejected.
    virtual bool getPassword(QWidget *parent, const QString &fileName, QString *password);
    // The save question for a modified document. offerSave: whether the document can be
    // saved at all (the "Save" answer is offered only then).
    virtual SaveAnswer askToSave(QWidget *parent, const QString &text, bool offerSave);
    // A modal message box.
    virtual void message(QWidget *parent, const QString &title, const QString &text);
    // A question with the buttons Yes and No and no default button; true for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &title, const QString &text);
    // Opens a link in the desktop's default application.
    virtual void openUrl(const QUrl &url);
};
