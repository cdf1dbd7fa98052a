#pragma once

// The certificates the user can sign with: every certificate of the certificate database
// that has a private key and with which a trial signature succeeds.

#include <QList>
#include <QObject>
#include <QString>

struct CERTCertificateStr;
typedef struct CERTCertificateStr CERTCertificate;

struct cert_entry_t
{
    // The subject name as text, its common name and its e-mail address (empty when none).
    QString subject;
    QString name;
    QString email;
    // The database's nickname of the certificate.
    QString nickname;
    // A reference owned by the list that holds the entry; valid while that list lives.
    CERTCertificate *certificate = nullptr;
};

class SystemStoreCert : public QObject
{
    Q_OBJECT
public:
    explicit SystemStoreCert(QObject *parent = nullptr);
    ~SystemStoreCert() override;

    // Appends an entry for every usable certificate, in database order.
    void fill();
    QList<cert_entry_t> certificates() const { return m_entries; }
    // 0 for an index outside the list, else the placeholder length of that certificate.
    int placeholderLength(int index) const;

private:
    QList<cert_entry_t> m_entries;
};
