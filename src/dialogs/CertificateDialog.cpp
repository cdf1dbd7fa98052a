/*
 * Fills a read-only form from the certificate once, in the constructor, through the nss helper
 * functions; nothing is refreshed afterwards. The static show is the modal entry point: it builds
 * the dialog on the stack and returns when the user closes it.
 */
#include "dialogs/CertificateDialog.h"

#include "writer/SignatureNss.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

CertificateDialog::CertificateDialog(CERTCertificate *certificate, QWidget *parent)
    : QDialog(parent)
{
    setObjectName("CertificateDialog");
    setWindowTitle(tr("Certificate"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    auto addRow = [&](const QString &label, const QString &text, const char *name) {
        auto *edit = new QLineEdit(text, this);
        edit->setReadOnly(true);
        edit->setObjectName(name);
        // Puts the cursor at the start, so a text wider than the field shows its beginning.
        edit->setCursorPosition(0);
        form->addRow(label, edit);
    };
    addRow(tr("Subject:"), nssSubject(certificate), "le_subject");
    addRow(tr("Issuer:"), nssIssuer(certificate), "le_issuer");
    addRow(tr("Valid from:"), nssValidFrom(certificate), "le_valid_from");
    addRow(tr("Valid to:"), nssValidTo(certificate), "le_valid_to");
    addRow(tr("SHA-256 fingerprint:"), nssFingerprint(certificate), "le_fingerprint");
    layout->addLayout(form);
    auto *chain = new QListWidget(this);
    chain->setObjectName("list_chain");
    chain->addItems(nssChainSubjects(certificate));
    form->addRow(tr("Chain:"), chain);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A Close button has the reject role, so it emits rejected and not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 360);
}

void CertificateDialog::show(CERTCertificate *certificate, QWidget *window)
{
    // The constructor hands the pointer to the helpers unchecked, so a null certificate is stopped
    // here and no window opens.
    if (!certificate)
        return;
    CertificateDialog dialog(certificate, window);
    dialog.exec();
}
