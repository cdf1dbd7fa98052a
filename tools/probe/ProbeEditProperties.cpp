// The edit script's verbs over the document's properties, setting what the Document
// Properties dialog sets when OK is pressed: the information fields, the page mode and the
// page the file opens at, and the password protection. They take effect in the saved file.
#include "ProbeCommands.h"
#include "ProbeDocument.h"
#include "ProbeEdit.h"

#include "dialogs/FileSettings.h"
#include "model/Document.h"
#include "pdf/PdfRecords.h"
#include "pdf/crypt/PdfEncrypt.h"

namespace {

bool runSetInfo(EditSession &s, const QStringList &args)
{
    const QString field = args.at(0).toLower();
    QString *slot = field == "title" ? &s.properties->title
        : field == "author"          ? &s.properties->author
        : field == "subject"         ? &s.properties->subject
        : field == "keywords"        ? &s.properties->keywords
        : field == "creator"         ? &s.properties->creator
        : field == "producer"        ? &s.properties->producer
                                     : nullptr;
    if (!slot)
        return s.fail(QString("unknown field: %1 (title, author, subject, keywords, creator, "
                              "producer)")
                          .arg(args.at(0)));
    *slot = args.mid(1).join(' ');
    return true;
}

bool runPageMode(EditSession &s, const QStringList &args)
{
    for (const char *mode : FileSettings::kPageModes) {
        if (args.at(0) == QLatin1String(mode)) {
            s.properties->pageMode = args.at(0);
            return true;
        }
    }
    QStringList names;
    for (const char *mode : FileSettings::kPageModes)
        names << QLatin1String(mode);
    return s.fail(QString("unknown page mode: %1 (%2)").arg(args.at(0), names.join(", ")));
}

bool runOpenPage(EditSession &s, const QStringList &args)
{
    int page = 0;
    if (!s.integer(args.at(0), &page))
        return false;
    if (page < 1 || page > s.doc->pageCount())
        return s.fail(QString("no page %1").arg(args.at(0)));
    s.properties->openPage = page;
    return true;
}

bool runProtect(EditSession &s, const QStringList &args)
{
    // The script's protection replaces an encrypted file's own at the save, as the
    // Document Properties dialog's does.
    if (args.size() == 1 && args.at(0) == "off") {
        s.properties->protect = false;
        s.doc->m_keepFileSecurity = false;
        return true;
    }
    if (args.size() != 3)
        return s.fail("usage: protect USER OWNER PERMS|off");
    // As the dialog: encryption needs at least one password.
    if (args.at(0).isEmpty() && args.at(1).isEmpty())
        return s.fail("Password encryption needs a user password or an owner password.");
    for (const QString &password : {args.at(0), args.at(1)}) {
        const QString problem = PdfEncrypt::PasswordProblem(password);
        if (!problem.isEmpty())
            return s.fail(problem);
    }
    QString bad;
    const int permissions = parsePermissions(args.at(2), &bad);
    if (permissions < 0)
        return s.fail(QString("unknown permission: %1").arg(bad));
    setProtection(*s.properties, args.at(0), args.at(1), permissions);
    s.doc->m_keepFileSecurity = false;
    return true;
}

} // namespace

static const bool kPropertyVerbs = registerEditVerbs({
    {"set-info", "set-info title|author|subject|keywords|creator|producer TEXT", 2, runSetInfo},
    {"page-mode", "page-mode UseNone|UseOutlines|UseThumbs|UseAttachments|UseOC|FullScreen", 1,
     runPageMode},
    {"open-page", "open-page N", 1, runOpenPage},
    {"protect", "protect USER OWNER PERMS | protect off", 1, runProtect},
});
