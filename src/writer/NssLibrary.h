/*
 * Describes the NSS functions the signature code calls as one table of function pointers, filled
 * at run time. A single macro list names the functions: it is expanded here into the members of
 * the table and in NssLibrary.cpp into the code that fills them, so the two cannot drift apart.
 * nssLibrary() loads the table on its first call and gives null with a reason on failure; nss()
 * returns the same table by reference for code that runs after a successful load. A call then
 * reads nss().PR_Now() in place of PR_Now().
 */
#pragma once

// NSS (certificates, digests, CMS signatures), loaded on first use: only signing, checking a
// signature and the certificate list need it. nssOpen() loads it before anything else.

#include <QString>

#include "writer/NssHeaders.h"

// The functions the signature code calls, each member named after its NSS function.
#define SCRIVET_NSS_FUNCTIONS(X)                                                                   \
    X(CERT_DestroyCertList)                                                                        \
    X(CERT_DestroyCertificate)                                                                     \
    X(CERT_DupCertificate)                                                                         \
    X(CERT_FindCertByNickname)                                                                     \
    X(CERT_FindCertIssuer)                                                                         \
    X(CERT_GetCertEmailAddress)                                                                    \
    X(CERT_GetCertTimes)                                                                           \
    X(CERT_GetCommonName)                                                                          \
    X(CERT_GetDefaultCertDB)                                                                       \
    X(CERT_VerifyCertificate)                                                                      \
    X(HASH_Begin)                                                                                  \
    X(HASH_Create)                                                                                 \
    X(HASH_Destroy)                                                                                \
    X(HASH_End)                                                                                    \
    X(HASH_GetHashTypeByOidTag)                                                                    \
    X(HASH_Update)                                                                                 \
    X(NSS_Initialize)                                                                              \
    X(NSS_NoDB_Init)                                                                               \
    X(NSS_Shutdown)                                                                                \
    X(PK11_Authenticate)                                                                           \
    X(PK11_FreeSlot)                                                                               \
    X(PK11_GetInternalKeySlot)                                                                     \
    X(PK11_GetTokenName)                                                                           \
    X(PK11_HashBuf)                                                                                \
    X(PK11_IsLoggedIn)                                                                             \
    X(PK11_ListCerts)                                                                              \
    X(PK11_NeedLogin)                                                                              \
    X(PK11_SetPasswordFunc)                                                                        \
    X(PORT_Free)                                                                                   \
    X(PORT_FreeArena)                                                                              \
    X(PORT_GetError)                                                                               \
    X(PORT_NewArena)                                                                               \
    X(PORT_Strdup)                                                                                 \
    X(SECOID_GetAlgorithmTag)                                                                      \
    X(NSS_CMSContentInfo_GetContent)                                                               \
    X(NSS_CMSContentInfo_GetContentTypeTag)                                                        \
    X(NSS_CMSContentInfo_SetContent_Data)                                                          \
    X(NSS_CMSContentInfo_SetContent_SignedData)                                                    \
    X(NSS_CMSEncoder_Finish)                                                                       \
    X(NSS_CMSEncoder_Start)                                                                        \
    X(NSS_CMSMessage_ContentLevel)                                                                 \
    X(NSS_CMSMessage_Create)                                                                       \
    X(NSS_CMSMessage_CreateFromDER)                                                                \
    X(NSS_CMSMessage_Destroy)                                                                      \
    X(NSS_CMSMessage_GetContentInfo)                                                               \
    X(NSS_CMSMessage_IsSigned)                                                                     \
    X(NSS_CMSSignedData_AddSignerInfo)                                                             \
    X(NSS_CMSSignedData_Create)                                                                    \
    X(NSS_CMSSignedData_Destroy)                                                                   \
    X(NSS_CMSSignedData_GetContentInfo)                                                            \
    X(NSS_CMSSignedData_GetSignerInfo)                                                             \
    X(NSS_CMSSignedData_ImportCerts)                                                               \
    X(NSS_CMSSignedData_SetDigestValue)                                                            \
    X(NSS_CMSSignedData_SignerInfoCount)                                                           \
    X(NSS_CMSSignerInfo_Create)                                                                    \
    X(NSS_CMSSignerInfo_Destroy)                                                                   \
    X(NSS_CMSSignerInfo_GetSigningCertificate)                                                     \
    X(NSS_CMSSignerInfo_IncludeCerts)                                                              \
    X(NSS_CMSSignerInfo_Verify)                                                                    \
    X(PR_Now)

// Each name of the list becomes one pointer, null until the loader has filled it. To use another
// NSS function, add its name to the list, with a backslash on every line but the last, and make
// sure that NssHeaders.h brings in its declaration, because the member's type is taken from there.
// A name that the loaded libraries lack makes nssLibrary() return null for the whole table, so a
// single rarely needed function can turn off everything that depends on NSS.
struct NssLibrary
{
// X(PR_Now) becomes "decltype(&::PR_Now) PR_Now = nullptr;", a pointer of precisely the type the
// NSS header declares, so a call with wrong arguments fails to compile. The leading :: is needed
// because the member has the function's own name, which would otherwise be ambiguous inside the
// struct. decltype does not evaluate its operand, so these members do not require linking against
// NSS. The macro is dropped after use, which keeps it out of the files that include this header.
#define SCRIVET_NSS_MEMBER(function) decltype(&::function) function = nullptr;
    SCRIVET_NSS_FUNCTIONS(SCRIVET_NSS_MEMBER)
#undef SCRIVET_NSS_MEMBER
};

// NSS's functions, the libraries opened on the first call; null when they cannot be opened or
// lack one of them (the reason is logged and, with `error`, given back).
const NssLibrary *nssLibrary(QString *error = nullptr);

// The table once nssOpen() has succeeded: no certificate, digest or message exists before.
inline const NssLibrary &nss()
{
    // nssLibrary() can return null and the result is not tested here, so the caller must know that
    // loading has succeeded. Code that may run earlier has to call nssLibrary() with an error
    // string and test the pointer itself. The table belongs to a static local of nssLibrary(), so
    // later calls reach the same one and the reference may be kept between them.
    return *nssLibrary();
}
