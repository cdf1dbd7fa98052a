#pragma once

// Shows one certificate: subject, issuer, validity, SHA-256 fingerprint and the chain up to
// its root as the certificate database builds it.

#include <QDialog>

class QFormLayout;
struct CERTCertificateStr;
typedef struct CERTCertificateStr CERTCertificate;

class CertificateDialog : public QDialog
{
    Q_OBJECT
public:
    CertificateDialog(CERTCertificate *certificate, QWidget *parent = nullptr);

    // Shows the certificate modally, owned by the window; the viewer the verifier calls.
    static void show(CERTCertificate *certificate, QWidget *window);
};
