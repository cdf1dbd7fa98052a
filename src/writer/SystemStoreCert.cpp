/*
 * Walks the user certificates of the NSS database in fill() and keeps those with a positive
 * signature placeholder length and a non-empty subject. Each kept entry holds its own certificate
 * reference, taken in fill() and dropped in the destructor, so placeholderLength() can measure a
 * certificate again after the NSS list is gone.
 */
#include "writer/SystemStoreCert.h"

#include "core/DebugLog.h"
#include "writer/PDFWriteSignature.h"
#include "writer/SignatureNss.h"

#include "writer/NssLibrary.h"

SystemStoreCert::SystemStoreCert(QObject *parent)
    : QObject(parent)
{
}

SystemStoreCert::~SystemStoreCert()
{
    for (const cert_entry_t &e : m_entries)
        nssRelease(e.certificate);
}

void SystemStoreCert::fill()
{
    if (!nssHasDatabase())
        return;
    // Private keys are private objects: a database with a password shows them only after
    // logging in (NSS asks the password provider).
    if (PK11SlotInfo *slot = nss().PK11_GetInternalKeySlot()) {
        if (nss().PK11_NeedLogin(slot) && !nss().PK11_IsLoggedIn(slot, nullptr))
            nss().PK11_Authenticate(slot, PR_TRUE, nullptr);
        nss().PK11_FreeSlot(slot);
    }
    CERTCertList *list = nss().PK11_ListCerts(PK11CertListUser, nullptr);
    if (!list)
        return;
    for (CERTCertListNode *node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list);
         node = CERT_LIST_NEXT(node)) {
        CERTCertificate *certificate = node->cert;
        if (signaturePlaceholderLength(certificate) <= 0)
            continue;
        cert_entry_t entry;
        entry.subject = nssSubject(certificate);
        if (entry.subject.isEmpty())
            continue;
        entry.name = nssCommonName(certificate);
        entry.email = nssEmailAddress(certificate);
        entry.nickname = nssNickname(certificate);
        // The list's reference ends with CERT_DestroyCertList below, so the entry needs its own;
        // it is taken after both skips, so a rejected certificate leaves nothing to release.
        entry.certificate = nssDuplicate(certificate);
        m_entries.append(entry);
    }
    nss().CERT_DestroyCertList(list);
}

int SystemStoreCert::placeholderLength(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return 0;
    return signaturePlaceholderLength(m_entries.at(index).certificate);
}
