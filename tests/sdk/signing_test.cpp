// Signature Version 4: published vectors, then every operation (with awkward keys, both
// checksum settings, both payload policies, plain HTTP and TLS, virtual-host and path style)
// signed by this client and by botocore for the same fixed time and compared.
#include <aws/core/utils/memory/stl/AWSStringStream.h>
#include <aws/s3/S3Client.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Crypto.h"
#include "core/Encoding.h"
#include "core/Signer.h"
#include "s3/ClientCore.h"
#include "s3/EndpointUtils.h"
#include "s3/Operations.h"

using namespace Aws::S3;
using namespace Aws::S3::Model;
using Aws::Client::AWSAuthV4Signer;
using Aws::Internal::HexEncode;

TEST(SigV4, PublishedVectors) {
    // "get-vanilla" of the SigV4 test suite.
    Aws::Internal::SigningInput vanilla;
    vanilla.method = "GET";
    vanilla.canonicalPath = "/";
    vanilla.headers = {{"host", "example.amazonaws.com"}, {"x-amz-date", "20150830T123600Z"}};
    vanilla.payloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    Aws::Auth::AWSCredentials example("AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
    EXPECT_EQ(Aws::Internal::ComputeAuthorization(vanilla, example, "us-east-1", "service",
                                                  "20150830T123600Z"),
              "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
              "SignedHeaders=host;x-amz-date, "
              "Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31");

    // The GET Object example of the S3 documentation (a ranged read).
    Aws::Internal::SigningInput get;
    get.method = "GET";
    get.canonicalPath = "/test.txt";
    get.payloadHash = vanilla.payloadHash;
    get.headers = {{"host", "examplebucket.s3.amazonaws.com"},
                   {"range", "bytes=0-9"},
                   {"x-amz-content-sha256", get.payloadHash},
                   {"x-amz-date", "20130524T000000Z"},
                   {"user-agent", "never signed"}};
    Aws::Auth::AWSCredentials s3example("AKIAIOSFODNN7EXAMPLE",
                                        "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    EXPECT_EQ(
        Aws::Internal::ComputeAuthorization(get, s3example, "us-east-1", "s3", "20130524T000000Z"),
        "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/"
        "aws4_request, SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
        "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

namespace {
const char kDate[] = "20250129T161111Z";

struct Variant {
    const char* name;
    const char* endpoint;
    AWSAuthV4Signer::PayloadSigningPolicy policy;
    bool virtualAddressing;
    Aws::Client::RequestChecksumCalculation checksums;
    const char* sessionToken;
};

const Variant kVariants[] = {
    {"http-never-path", "http://127.0.0.1:9000", AWSAuthV4Signer::PayloadSigningPolicy::Never,
     false, Aws::Client::RequestChecksumCalculation::WHEN_SUPPORTED, ""},
    {"https-never-virtual", "https://s3.example.test", AWSAuthV4Signer::PayloadSigningPolicy::Never,
     true, Aws::Client::RequestChecksumCalculation::WHEN_SUPPORTED, ""},
    {"https-never-required", "https://s3.example.test:8443",
     AWSAuthV4Signer::PayloadSigningPolicy::Never, false,
     Aws::Client::RequestChecksumCalculation::WHEN_REQUIRED, "session/token+=="},
    {"https-signed", "https://s3.example.test/prefix",
     AWSAuthV4Signer::PayloadSigningPolicy::RequestDependent, true,
     Aws::Client::RequestChecksumCalculation::WHEN_SUPPORTED, ""},
};

const std::vector<std::string> kKeys = {
    "plain.txt",  "with space/and+plus", "100% sure?#&=$,:@", "\xc3\xa9t\xc3\xa9/\xe2\x82\xac",
    "a/./b/../c", "double//slash/",      "~tilde_(paren)*'!", "semi;colon[bracket]"};

std::string Hex(const std::string& text) { return HexEncode(text); }

struct Signed {
    std::string line;           // input for botocore
    std::string authorization;  // ours
    std::string label;
};

Signed SignWithClient(const Internal::ClientCore& core, const Internal::OperationRequest& op,
                      const Aws::Auth::AWSCredentials& credentials, const std::string& label) {
    auto plan = core.Plan(op);
    EXPECT_TRUE(plan.IsSuccess()) << label << ": " << plan.GetError().GetMessage();
    const auto& p = plan.GetResult();
    auto http = core.SignAttempt(p, kDate, 2, 11);
    Aws::Internal::ParsedUrl url;
    EXPECT_TRUE(Aws::Internal::ParseEndpointUrl(http.url.substr(0, http.url.find('?')), url));
    // The base path is what precedes the key: the whole path for requests without a key.
    std::string path = url.path;
    std::string base = path;
    if (!op.key.empty()) {
        std::string encodedKey = "/" + Aws::Internal::EncodeKeyPath(op.key, true);
        base = path.substr(0, path.size() - encodedKey.size());
    }
    std::string body;
    if (op.body) {
        op.body->clear();
        op.body->seekg(0);
        body.assign(std::istreambuf_iterator<char>(*op.body), {});
        op.body->clear();
        op.body->seekg(0);
    }
    std::string line =
        "method=" + Hex(Aws::Http::HttpMethodMapper::GetNameForHttpMethod(op.method)) +
        " scheme=" + Hex(url.scheme) + " base=" + Hex(base) + " key=" + Hex(op.key) +
        " region=" + Hex(p.signingRegion) + " date=" + Hex(kDate) +
        " ak=" + Hex(credentials.GetAWSAccessKeyId()) +
        " sk=" + Hex(credentials.GetAWSSecretKey()) +
        " token=" + Hex(credentials.GetSessionToken()) + " body=" + Hex(body);
    for (const auto& q : op.query) {
        line += " q=" + Hex(q.name) + ":" + Hex(q.value) + ":" + (q.bare ? "1" : "0");
    }
    for (const auto& h : http.headers) {
        if (h.first != "authorization") line += " h=" + Hex(h.first) + ":" + Hex(h.second);
    }
    return {line, http.headers["authorization"], label};
}
}  // namespace

TEST(SigV4, EveryOperationMatchesBotocore) {
    std::vector<Signed> all;
    for (const Variant& variant : kVariants) {
        Aws::Client::ClientConfiguration base;
        base.region = "eu-central-1";
        base.endpointOverride = variant.endpoint;
        base.checksumConfig.requestChecksumCalculation = variant.checksums;
        S3ClientConfiguration config(base, variant.policy, variant.virtualAddressing);
        Aws::Auth::AWSCredentials credentials("AKIDTEST", "secret/key+value", variant.sessionToken);
        Internal::ClientCore core(credentials, nullptr, config);
        auto add = [&](const Internal::BuiltOperation& built, const std::string& what) {
            ASSERT_TRUE(built.missing.empty()) << what;
            all.push_back(SignWithClient(core, built.request, credentials,
                                         std::string(variant.name) + " " + what));
        };

        add(Internal::BuildOperation(ListBucketsRequest(), config), "ListBuckets");
        ListObjectsV2Request list;
        list.WithBucket("my-bucket")
            .WithPrefix("dir with space/&+")
            .WithDelimiter("/")
            .WithMaxKeys(1000)
            .WithContinuationToken("tok/en+=");
        list.SetFetchOwner(true);
        add(Internal::BuildOperation(list, config), "ListObjectsV2");
        add(Internal::BuildOperation(GetBucketLocationRequest().WithBucket("my-bucket"), config),
            "GetBucketLocation");
        for (const std::string& key : kKeys) {
            PutObjectRequest put;
            put.WithBucket("my-bucket").WithKey(key);
            put.SetBody(std::make_shared<Aws::StringStream>("payload of " + key));
            add(Internal::BuildOperation(put, config), "PutObject " + key);

            GetObjectRequest get;
            get.WithBucket("my-bucket").WithKey(key).WithRange("bytes=0-9");
            add(Internal::BuildOperation(get, config), "GetObject " + key);
            add(Internal::BuildOperation(DeleteObjectRequest().WithBucket("my-bucket").WithKey(key),
                                         config),
                "DeleteObject " + key);
        }
        add(Internal::BuildOperation(
                CreateMultipartUploadRequest().WithBucket("my-bucket").WithKey("big file"), config),
            "CreateMultipartUpload");
        UploadPartRequest part;
        part.WithBucket("my-bucket").WithKey("big file").WithPartNumber(3).WithUploadId("up/id+1");
        part.SetBody(std::make_shared<Aws::StringStream>(std::string(200000, 'x')));
        add(Internal::BuildOperation(part, config), "UploadPart");
        CompletedMultipartUpload parts;
        parts.AddParts(CompletedPart().WithETag("\"abc\"").WithPartNumber(1));
        parts.AddParts(CompletedPart().WithETag("\"def\"").WithPartNumber(2));
        add(Internal::BuildOperation(CompleteMultipartUploadRequest()
                                         .WithBucket("my-bucket")
                                         .WithKey("big file")
                                         .WithUploadId("up/id+1")
                                         .WithMultipartUpload(parts),
                                     config),
            "CompleteMultipartUpload");
        add(Internal::BuildOperation(AbortMultipartUploadRequest()
                                         .WithBucket("my-bucket")
                                         .WithKey("big file")
                                         .WithUploadId("up/id+1"),
                                     config),
            "AbortMultipartUpload");
    }

    char inputPath[] = "/tmp/sdk-sign-XXXXXX";
    int fd = mkstemp(inputPath);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream input(inputPath);
        for (const auto& s : all) input << s.line << "\n";
    }
    std::string command =
        std::string(SDK_TEST_PYTHON) + " " + SDK_TEST_SIGNER_SCRIPT + " < " + inputPath;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> reference;
    char buffer[4096];
    while (fgets(buffer, sizeof(buffer), pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        reference.push_back(line);
    }
    EXPECT_EQ(pclose(pipe), 0);
    unlink(inputPath);
    ASSERT_EQ(reference.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].authorization, reference[i]) << all[i].label;
    }
}

TEST(SigV4, PayloadHashAndChecksumPlacement) {
    auto planFor = [](const char* endpoint, AWSAuthV4Signer::PayloadSigningPolicy policy,
                      Aws::Client::RequestChecksumCalculation checksums) {
        Aws::Client::ClientConfiguration base;
        base.region = "us-east-1";
        base.endpointOverride = endpoint;
        base.checksumConfig.requestChecksumCalculation = checksums;
        S3ClientConfiguration config(base, policy, false);
        Internal::ClientCore core(Aws::Auth::AWSCredentials("a", "b"), nullptr, config);
        PutObjectRequest put;
        put.WithBucket("b").WithKey("k");
        put.SetBody(std::make_shared<Aws::StringStream>("123456789"));
        auto plan = core.Plan(Internal::BuildOperation(put, config).request);
        return core.SignAttempt(plan.GetResult(), kDate, 1, 3).headers;
    };
    using Policy = AWSAuthV4Signer::PayloadSigningPolicy;
    using Calc = Aws::Client::RequestChecksumCalculation;
    const std::string sha = HexEncode(Aws::Internal::Sha256("123456789"));

    auto http = planFor("http://127.0.0.1:1", Policy::Never, Calc::WHEN_SUPPORTED);
    EXPECT_EQ(http["x-amz-content-sha256"], sha);  // plain HTTP: always signed
    EXPECT_EQ(http["x-amz-checksum-crc64nvme"], "rosUhgp5mIg=");
    EXPECT_EQ(http["content-length"], "9");
    EXPECT_EQ(http["content-type"], "binary/octet-stream");
    EXPECT_EQ(http.count("x-amz-api-version"), 0u);
    EXPECT_EQ(http["amz-sdk-request"], "attempt=1");
    EXPECT_NE(http["authorization"].find("amz-sdk-invocation-id;amz-sdk-request;content-length;"
                                         "content-type;host;x-amz-checksum-crc64nvme;"
                                         "x-amz-content-sha256;x-amz-date;"
                                         "x-amz-sdk-checksum-algorithm,"),
              std::string::npos)
        << http["authorization"];

    // Over TLS with signing off the checksum still travels as a header, the body as it is: no
    // aws-chunked framing, which services that do not know it store as part of the object.
    auto tls = planFor("https://127.0.0.1:1", Policy::Never, Calc::WHEN_SUPPORTED);
    EXPECT_EQ(tls["x-amz-content-sha256"], "UNSIGNED-PAYLOAD");
    EXPECT_EQ(tls["x-amz-checksum-crc64nvme"], "rosUhgp5mIg=");
    EXPECT_EQ(tls["x-amz-sdk-checksum-algorithm"], "CRC64NVME");
    EXPECT_EQ(tls["content-length"], "9");
    for (const char* framing : {"content-encoding", "x-amz-trailer", "x-amz-decoded-content-length",
                                "transfer-encoding"}) {
        EXPECT_EQ(tls.count(framing), 0u) << framing;
    }

    auto unsignedTls = planFor("https://127.0.0.1:1", Policy::Never, Calc::WHEN_REQUIRED);
    EXPECT_EQ(unsignedTls["x-amz-content-sha256"], "UNSIGNED-PAYLOAD");
    EXPECT_EQ(unsignedTls.count("x-amz-checksum-crc64nvme"), 0u);
    EXPECT_EQ(unsignedTls.count("content-encoding"), 0u);

    auto signedTls = planFor("https://127.0.0.1:1", Policy::Always, Calc::WHEN_SUPPORTED);
    EXPECT_EQ(signedTls["x-amz-content-sha256"], sha);
    EXPECT_EQ(signedTls["x-amz-checksum-crc64nvme"], "rosUhgp5mIg=");
}

TEST(SigV4, NoCredentialsMeansUnsigned) {
    Aws::Client::ClientConfiguration base;
    base.endpointOverride = "http://127.0.0.1:1";
    S3ClientConfiguration config(base);
    for (auto credentials :
         {Aws::Auth::AWSCredentials("", "secret"), Aws::Auth::AWSCredentials("key", "")}) {
        Internal::ClientCore core(credentials, nullptr, config);
        auto plan = core.Plan(Internal::BuildOperation(ListBucketsRequest(), config).request);
        auto headers = core.SignAttempt(plan.GetResult(), kDate, 1, 3).headers;
        EXPECT_EQ(headers.count("authorization"), 0u);
        EXPECT_EQ(headers.count("x-amz-date"), 0u);
        EXPECT_EQ(headers.count("x-amz-content-sha256"), 0u);
        EXPECT_EQ(headers["x-amz-api-version"], "2006-03-01");
        EXPECT_EQ(headers["content-type"], "application/xml");
    }
}
