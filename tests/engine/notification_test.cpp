/*
 * Checks the engine's notification and certificate types as plain values, with no socket or event
 * loop. It covers the numeric identifiers of notification and request kinds, the unanswered
 * defaults of each question, the verification failure mask, deep copies of CCertificate's raw
 * bytes, one-time handover of a data buffer, and the defaults of a transfer status.
 * MakeCertificate supplies a certificate with fixed field values that the copy tests compare field
 * by field.
 */
#include "engine/notification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

CCertificate MakeCertificate(const std::vector<unsigned char>& der, const char* subject = "CN=server.test")
{
    // Empty DER passes nullptr with length 0. All other fields are fixed, and only the subject can
    // be changed by the caller.
    return CCertificate(der.empty() ? nullptr : der.data(), static_cast<unsigned int>(der.size()),
                        wxDateTime(1, wxDateTime::Jan, 2024), wxDateTime(1, wxDateTime::Jan, 2034), "0a:1b",
                        "RSA", 2048, "RSA-SHA256", "aa:bb", "cc:dd", "CN=Test CA", subject,
                        {"server.test", "www.server.test"});
}

TEST(Notifications, IdentifiersOfTheFamily)
{
    // Each notification is paired with the number GetID is expected to return; identifier 2 is not
    // covered.
    const std::pair<std::unique_ptr<CNotification>, int> cases[] = {
        {std::make_unique<CLogmsgNotification>(LogMessageType::Error, "x"), 0},
        {std::make_unique<COperationNotification>(), 1},
        {std::make_unique<CTransferStatusNotification>(), 3},
        {std::make_unique<CDirectoryListingNotification>(CServerPath()), 4},
        {std::make_unique<CFileExistsNotification>(), 5},
        {std::make_unique<CActiveNotification>(1), 6},
        {std::make_unique<CDataNotification>(nullptr, 0), 7},
        {std::make_unique<CSftpEncryptionNotification>(), 8},
        {std::make_unique<CLocalDirCreatedNotification>(CLocalPath("/tmp/")), 9},
    };
    for (const auto& [notification, id] : cases) {
        EXPECT_EQ(static_cast<int>(notification->GetID()), id);
    }
}

TEST(Notifications, RequestKindsAndNumbers)
{
    std::vector<std::unique_ptr<CAsyncRequestNotification>> requests;
    requests.push_back(std::make_unique<CFileExistsNotification>());
    requests.push_back(std::make_unique<CInteractiveLoginNotification>("Password for alice:"));
    requests.push_back(std::make_unique<CHostKeyNotification>("h", 22, "SHA256:x", false));
    requests.push_back(std::make_unique<CHostKeyNotification>("h", 22, "SHA256:x", true));
    requests.push_back(std::make_unique<CCertificateNotification>("h", 990, "TLS1.3", "ECDHE", "AES-256-GCM", "AEAD",
                                                                  std::vector<CCertificate>{}));
    const RequestId kinds[] = {RequestId::fileExists, RequestId::interactiveLogin, RequestId::hostKeyNew,
                               RequestId::hostKeyChanged, RequestId::certificate};

    int number = 1;
    // GetRequestID must equal the position i, so the order of `kinds` matches the request ids 0 to
    // 4. Each request starts with requestNumber 0 and gets 1 to 5 here.
    for (size_t i = 0; i < requests.size(); ++i) {
        CAsyncRequestNotification& request = *requests[i];
        EXPECT_EQ(request.GetID(), NotificationId::asyncrequest);
        EXPECT_EQ(request.GetRequestID(), kinds[i]);
        EXPECT_EQ(static_cast<int>(request.GetRequestID()), static_cast<int>(i));
        EXPECT_EQ(request.requestNumber, 0);
        request.requestNumber = number++;
    }
    // Each request keeps the number it was sent with.
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i]->requestNumber, static_cast<int>(i) + 1);
    }
}

TEST(Notifications, QuestionsStartUnanswered)
{
    const CFileExistsNotification exists;
    EXPECT_FALSE(exists.isDownload);
    EXPECT_TRUE(exists.localName.empty());
    EXPECT_EQ(exists.localSize, -1);
    EXPECT_FALSE(exists.localModTime.IsValid());
    EXPECT_TRUE(exists.remoteName.empty());
    EXPECT_TRUE(exists.remoteDir.empty());
    EXPECT_EQ(exists.remoteSize, -1);
    EXPECT_FALSE(exists.remoteTime.IsValid());
    EXPECT_FALSE(exists.textMode);
    EXPECT_FALSE(exists.resumable);
    EXPECT_EQ(exists.action, CFileExistsNotification::action_unset);
    // action_unset is -1, and the field takes a single byte.
    EXPECT_EQ(static_cast<int>(exists.action), -1);
    EXPECT_TRUE(exists.renameTo.empty());
    EXPECT_EQ(sizeof(exists.action), 1u);

    const CHostKeyNotification hostKey("h", 22, "fp");
    EXPECT_FALSE(hostKey.GetTrust());
    EXPECT_FALSE(hostKey.GetAlwaysTrust());

    const CInteractiveLoginNotification login("challenge");
    EXPECT_FALSE(login.passwordSet);
    EXPECT_EQ(login.GetChallenge(), "challenge");

    // Before any SetVerifyResult the failure mask is 0, yet IsVerified is false. Verified
    // therefore means a result was set and had no failures.
    const CCertificateNotification certificate("h", 21, "", "", "", "", {});
    EXPECT_FALSE(certificate.IsTrusted());
    EXPECT_FALSE(certificate.IsVerified());
    EXPECT_EQ(certificate.GetVerifyFailures(), 0u);
}

TEST(Notifications, OperationNotificationStartsEmpty)
{
    const COperationNotification operation;
    EXPECT_EQ(operation.nReplyCode, 0);
    EXPECT_EQ(operation.commandId, Command::none);
}

TEST(Notifications, CertificateVerificationResult)
{
    CCertificateNotification notification("h", 21, "", "", "", "", {});

    // Two failure bits set together; both must come back and the certificate counts as not
    // verified.
    notification.SetVerifyResult(CERTVERIFY_EXPIRED | CERTVERIFY_HOSTNAME_MISMATCH);
    EXPECT_FALSE(notification.IsVerified());
    EXPECT_EQ(notification.GetVerifyFailures(), unsigned(CERTVERIFY_EXPIRED | CERTVERIFY_HOSTNAME_MISMATCH));

    // A copy (a tab keeps one as its security record) keeps the result.
    const CCertificateNotification copy = notification;
    EXPECT_EQ(copy.GetVerifyFailures(), notification.GetVerifyFailures());

    notification.SetVerifyResult(0);
    EXPECT_TRUE(notification.IsVerified());
    EXPECT_EQ(notification.GetVerifyFailures(), 0u);
    EXPECT_FALSE(copy.IsVerified());

    // Every reason is a bit of its own.
    const unsigned int reasons[] = {CERTVERIFY_UNKNOWN_ISSUER,  CERTVERIFY_EXPIRED, CERTVERIFY_NOT_YET_VALID,
                                    CERTVERIFY_HOSTNAME_MISMATCH, CERTVERIFY_REVOKED, CERTVERIFY_INSECURE_ALGORITHM,
                                    CERTVERIFY_OTHER};
    // reason & (reason-1) is zero only for a single bit, or for zero: 4 & 3 = 0, while 6 & 5 = 4.
    // The `all` mask catches two reasons sharing a bit.
    unsigned int all = 0;
    for (unsigned int reason : reasons) {
        EXPECT_EQ(reason & (reason - 1), 0u);
        EXPECT_EQ(all & reason, 0u);
        all |= reason;
    }
}

TEST(Certificate, DefaultHoldsNothing)
{
    const CCertificate certificate;
    // len starts at 99 so the test shows that GetRawData writes 0 rather than leaving it.
    unsigned int len = 99;
    EXPECT_EQ(certificate.GetRawData(len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_FALSE(certificate.GetActivationTime().IsValid());
    EXPECT_FALSE(certificate.GetExpirationTime().IsValid());
    EXPECT_EQ(certificate.GetPkAlgoBits(), 0);
    EXPECT_TRUE(certificate.GetSubject().empty());
    EXPECT_TRUE(certificate.GetAltSubjectNames().empty());
}

TEST(Certificate, CopiesOwnTheirBytes)
{
    std::vector<unsigned char> der{0x30, 0x82, 0x01, 0x0a, 0x02};
    auto original = std::make_unique<CCertificate>(MakeCertificate(der));
    // Overwriting the source after construction must not reach the certificate; bytes[0] is still
    // checked to be 0x30 below.
    der[0] = 0;  // the certificate took a copy at construction

    CCertificate copy(*original);
    // Starts as a certificate with no bytes, so the assignment must put a buffer where there was
    // none.
    CCertificate assigned = MakeCertificate({});
    assigned = *original;

    unsigned int originalLen = 0;
    const unsigned char* originalBytes = original->GetRawData(originalLen);
    for (const CCertificate* c : {&copy, &assigned}) {
        unsigned int len = 0;
        const unsigned char* bytes = c->GetRawData(len);
        ASSERT_EQ(len, 5u);
        // Each copy has a buffer at a different address with the same contents.
        EXPECT_NE(bytes, originalBytes);
        EXPECT_EQ(std::memcmp(bytes, originalBytes, len), 0);
        EXPECT_EQ(bytes[0], 0x30);
        EXPECT_EQ(c->GetSerial(), "0a:1b");
        EXPECT_EQ(c->GetPkAlgoName(), "RSA");
        EXPECT_EQ(c->GetPkAlgoBits(), 2048);
        EXPECT_EQ(c->GetSignatureAlgorithm(), "RSA-SHA256");
        EXPECT_EQ(c->GetFingerPrintSHA256(), "aa:bb");
        EXPECT_EQ(c->GetFingerPrintSHA1(), "cc:dd");
        EXPECT_EQ(c->GetIssuer(), "CN=Test CA");
        EXPECT_EQ(c->GetSubject(), "CN=server.test");
        EXPECT_EQ(c->GetAltSubjectNames().size(), 2u);
        EXPECT_EQ(c->GetActivationTime(), wxDateTime(1, wxDateTime::Jan, 2024));
        EXPECT_EQ(c->GetExpirationTime(), wxDateTime(1, wxDateTime::Jan, 2034));
    }
    // The copy and the assigned certificate also hold separate buffers from each other.
    EXPECT_NE(copy.GetRawData(originalLen), assigned.GetRawData(originalLen));

    // The copies stand on their own (the sanitizer build catches a shared
    // buffer freed here).
    original.reset();
    unsigned int len = 0;
    // Index 4 is the last of the 5 bytes, read after the original is gone.
    EXPECT_EQ(copy.GetRawData(len)[4], 0x02);

    // Self-assignment changes nothing.
    CCertificate& self = copy;
    // Assigning through a reference to itself must keep the 5 bytes intact.
    copy = self;
    EXPECT_EQ(copy.GetRawData(len)[0], 0x30);
    EXPECT_EQ(len, 5u);
}

TEST(Certificate, NoBytesGiveNoBuffer)
{
    const CCertificate empty = MakeCertificate({});
    const CCertificate copy(empty);
    unsigned int len = 1;
    EXPECT_EQ(copy.GetRawData(len), nullptr);
    EXPECT_EQ(len, 0u);

    // A length without bytes is taken as no bytes.
    const CCertificate noData(nullptr, 10, wxDateTime(), wxDateTime(), "", "", 0, "", "", "", "", "", {});
    EXPECT_EQ(noData.GetRawData(len), nullptr);
    EXPECT_EQ(len, 0u);
}

TEST(Notifications, CertificateChainIsHandedOutAsCopy)
{
    const std::vector<CCertificate> chain{MakeCertificate({1, 2, 3}, "CN=leaf"), MakeCertificate({4}, "CN=ca")};
    CCertificateNotification notification("server.test", 990, "TLS1.3", "ECDHE-X25519", "AES-256-GCM", "AEAD",
                                          chain);
    EXPECT_EQ(notification.GetHost(), "server.test");
    EXPECT_EQ(notification.GetPort(), 990);
    EXPECT_EQ(notification.GetProtocol(), "TLS1.3");
    EXPECT_EQ(notification.GetKeyExchange(), "ECDHE-X25519");
    EXPECT_EQ(notification.GetSessionCipher(), "AES-256-GCM");
    EXPECT_EQ(notification.GetSessionMac(), "AEAD");

    std::vector<CCertificate> first = notification.GetCertificates();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].GetSubject(), "CN=leaf");
    // Changing the returned vector must leave the notification's chain as it was.
    first[0] = first[1];
    EXPECT_EQ(notification.GetCertificates()[0].GetSubject(), "CN=leaf");
}

TEST(Notifications, DataNotificationHandsItsBufferOverOnce)
{
    auto buffer = std::make_unique<char[]>(4);
    std::memcpy(buffer.get(), "abcd", 4);
    CDataNotification notification(std::move(buffer), 4);

    int len = 0;
    // Detach hands over ownership and the length. A second call finds nothing, returning nullptr
    // and setting len to 0.
    std::unique_ptr<char[]> data = notification.Detach(len);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(std::memcmp(data.get(), "abcd", 4), 0);

    std::unique_ptr<char[]> again = notification.Detach(len);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(len, 0);
}

TEST(Notifications, DataNotificationFreesWhatWasNotTaken)
{
    // Leak detection of the sanitizer build checks this one.
    std::unique_ptr<CNotification> notification =
        std::make_unique<CDataNotification>(std::make_unique<char[]>(1024), 1024);
    EXPECT_EQ(notification->GetID(), NotificationId::data);
}

TEST(TransferStatus, EmptyAndStartedStatus)
{
    const CTransferStatus empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(empty.started.IsValid());
    EXPECT_EQ(empty.totalSize, -1);
    EXPECT_EQ(empty.startOffset, -1);
    EXPECT_EQ(empty.currentOffset, -1);
    EXPECT_FALSE(empty.madeProgress);
    EXPECT_FALSE(empty.list);

    // A negative start offset of -5 is clamped to 0, and currentOffset starts at the start offset.
    // The third argument sets `list`.
    const CTransferStatus negative(1000, -5, false);
    EXPECT_TRUE(negative.IsValid());
    EXPECT_EQ(negative.startOffset, 0);
    EXPECT_EQ(negative.currentOffset, 0);

    CTransferStatus resumed(1000, 400, true);
    EXPECT_TRUE(resumed.IsValid());
    EXPECT_EQ(resumed.currentOffset, 400);
    EXPECT_TRUE(resumed.list);
    // clear() makes the status invalid again, as if default-built.
    resumed.clear();
    EXPECT_FALSE(resumed.IsValid());

    const CTransferStatusNotification notification(CTransferStatus(10, 2, false));
    EXPECT_TRUE(notification.GetStatus().IsValid());
    EXPECT_FALSE(CTransferStatusNotification().GetStatus().IsValid());
}

TEST(Notifications, ListingNotificationCarriesPathAndFlags)
{
    CServerPath path("/a/b", UNIX);
    // The notification keeps its own path: adding "c" to `path` afterwards leaves "/a/b" in it.
    // The flags are modified = true and failed = false, in that order.
    const CDirectoryListingNotification notification(path, true, false);
    path.AddSegment("c");
    EXPECT_EQ(notification.GetPath().GetPath(), "/a/b");
    EXPECT_TRUE(notification.Modified());
    EXPECT_FALSE(notification.Failed());
}

TEST(Notifications, SftpEncryptionDetailsAreCopyable)
{
    CSftpEncryptionNotification details;
    details.fingerprint = "SHA256:abc";
    details.kexAlgorithm = "curve25519-sha256";
    details.macServerToClient = "hmac-sha2-256";
    // Copying keeps the fields that were set, and the unset cipher field stays empty.
    const CSftpEncryptionNotification copy = details;
    EXPECT_EQ(copy.fingerprint, "SHA256:abc");
    EXPECT_EQ(copy.kexAlgorithm, "curve25519-sha256");
    EXPECT_EQ(copy.macServerToClient, "hmac-sha2-256");
    EXPECT_TRUE(copy.cipherClientToServer.empty());
}

}  // namespace
