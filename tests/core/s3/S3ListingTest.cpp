/*
 * Pins how the storage's XML answers are read, from the bare element tree up to listings,
 * multipart answers and error bodies. S3XML::read turns bytes into a tree or nothing, and the
 * S3Listing functions pick their values from answers of that shape. An answer that cannot be used
 * becomes one parse error naming the kind of answer and the request id; errorBody gives an empty
 * optional instead. Small helpers build the pages, so most cases state just the part that matters.
 */
#include "core/s3/S3Listing.h"
#include "core/s3/S3Error.h"
#include "core/s3/S3XML.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Entry = S3Listing::Entry;

// Wraps the given elements in a complete listing with the default namespace. The inner text goes
// in as it is, so broken content can be tested too.
std::string page(std::string_view inner) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)" +
         std::string(inner) + "</ListBucketResult>";
}

// One entry with its ETag in escaped quotes, which is why the expected entries say plain e. The
// extra elements follow the size.
std::string contents(std::string_view key, std::string_view size = "1", std::string_view extra = "") {
  return "<Contents><Key>" + std::string(key) + "</Key><ETag>&quot;e&quot;</ETag><Size>" + std::string(size) +
         "</Size>" + std::string(extra) + "</Contents>";
}

// An empty result means that nothing was thrown. Exceptions of other types pass through and fail
// the test.
template <typename Body> std::optional<S3Error> s3ErrorOf(Body&& body) {
  try {
    body();
  } catch (const S3Error& error) {
    return error;
  }
  return std::nullopt;
}

TEST(S3XMLTest, ReadsElementsTextAndChildren) {
  // Covers what the tree keeps and drops: attributes, the comment, CDATA and the layout whitespace
  // around children go, while entities are resolved, so &#65; becomes A. Spaces inside a leaf
  // stay.
  const auto root =
      S3XML::read("<?xml version=\"1.0\"?>\n<A xmlns=\"urn:x\" at=\"1\">\n  <B>x &amp; y&#65;</B>\n"
                  "  <!-- note --><B> <![CDATA[dropped]]>kept </B><C/></A>");
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, (S3XML{"A", "", {{"B", "x & yA", {}}, {"B", " kept ", {}}, {"C", "", {}}}}));
  // With two B children, textOf answers with the first.
  EXPECT_EQ(root->textOf("B"), "x & yA");
  EXPECT_EQ(root->textOf("D"), std::nullopt);
  EXPECT_EQ(root->childrenNamed("B").size(), 2u);
}

TEST(S3XMLTest, RefusesWhatIsNotASafeWellFormedDocument) {
  std::string nested;
  // The <= gives one level more than maximumDepth.
  for (std::size_t i = 0; i <= S3XML::maximumDepth; ++i) nested += "<a>";
  for (std::size_t i = 0; i <= S3XML::maximumDepth; ++i) nested += "</a>";
  // Besides cut and mismatched documents, both DOCTYPE forms must fail: one entity points to a
  // local file, the other multiplies its text when expanded.
  for (const std::string& document :
       {std::string(), std::string("<A><B>cut"), std::string("<A></B>"), std::string("text only"),
        std::string(R"(<!DOCTYPE A [<!ENTITY e SYSTEM "file:///etc/passwd">]><A>&e;</A>)"),
        std::string(R"(<!DOCTYPE A [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]><A>&b;</A>)"),
        nested}) {
    EXPECT_FALSE(S3XML::read(document)) << document;
  }
  // The text alone fills the maximum, and the seven bytes of tags push the document over it.
  EXPECT_FALSE(S3XML::read("<A>" + std::string(S3XML::maximumSize, 'x') + "</A>"));
}

// Four bytes of "<a/>" would take a hundred of memory: the element count
// bounds a document's tree, not its size.
TEST(S3XMLTest, RefusesMoreElementsThanAnyAnswerHolds) {
  // The root counts as an element, so the loop starts at 1 and document(n) has n - 1 children.
  const auto document = [](std::size_t elements) {
    std::string bytes = "<A>";
    for (std::size_t i = 1; i < elements; ++i) bytes += "<a/>";
    return bytes + "</A>";
  };
  const auto most = S3XML::read(document(S3XML::maximumElements));
  ASSERT_TRUE(most);
  EXPECT_EQ(most->children.size(), S3XML::maximumElements - 1);
  EXPECT_FALSE(S3XML::read(document(S3XML::maximumElements + 1)));
}

TEST(S3ListingTest, ReadsEntriesAndTheContinuation) {
  // A size may carry a sign: +12 is read as 12 and -1 stays -1. An unreadable date costs the entry
  // just its date, not the page, and spaces around a key belong to the key.
  const auto listing = S3Listing::parse(
      page("<Name>b</Name><KeyCount>3</KeyCount><IsTruncated>true</IsTruncated>"
           "<NextContinuationToken>tok/1=</NextContinuationToken>" +
           contents(" spaced key ", "0", "<LastModified>2024-03-05T07:08:09.000Z</LastModified>") +
           contents("plus", "+12", "<LastModified>yesterday</LastModified>") + contents("minus", "-1")),
      "req");
  EXPECT_EQ(listing.nextContinuationToken, "tok/1=");
  EXPECT_EQ(listing.entries,
            (std::vector<Entry>{{" spaced key ", "e", 0, Timestamp::fromRfc3339("2024-03-05T07:08:09Z")},
                                {"plus", "e", 12, std::nullopt},
                                {"minus", "e", -1, std::nullopt}}));
}

TEST(S3ListingTest, TheTokenCountsOnlyWhenThePageSaysExactlyTrue) {
  struct Case {
    std::string inner;
    std::optional<std::string> token;
  };
  // The flag is compared without trimming or folding case, so True and " true" both mean a last
  // page, and the token beside them is ignored.
  const Case cases[] = {
      {"", std::nullopt},
      {"<IsTruncated>false</IsTruncated><NextContinuationToken>t</NextContinuationToken>", std::nullopt},
      {"<IsTruncated>True</IsTruncated><NextContinuationToken>t</NextContinuationToken>", std::nullopt},
      {"<IsTruncated> true</IsTruncated><NextContinuationToken>t</NextContinuationToken>", std::nullopt},
      {"<IsTruncated>true</IsTruncated><NextContinuationToken>t</NextContinuationToken>", "t"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(S3Listing::parse(page(c.inner), std::nullopt).nextContinuationToken, c.token);
}

TEST(S3ListingTest, AnyUnreadablePartFailsTheWholePage) {
  // A page marked as truncated but without a usable token fails, since otherwise the listing would
  // end early and look complete. Entries need a key, an ETag and a size. The size must be a whole
  // number that fits 64 bits: 9223372036854775808 is one above the maximum. The cut at 80
  // characters falls inside the root's start tag, and a prefixed root name is not recognised.
  const std::string bodies[] = {
      "",
      page(contents("a")).substr(0, 80),
      page("<IsTruncated>true</IsTruncated>"),
      page("<IsTruncated>true</IsTruncated><NextContinuationToken></NextContinuationToken>"),
      page("<Contents><ETag>e</ETag><Size>1</Size></Contents>"),
      page("<Contents><Key>k</Key><Size>1</Size></Contents>"),
      page("<Contents><Key>k</Key><ETag>e</ETag></Contents>"),
      page(contents("k", "1 ")),
      page(contents("k", "1.5")),
      page(contents("k", "")),
      page(contents("k", "9223372036854775808")),
      "<s3:ListBucketResult xmlns:s3=\"http://s3.amazonaws.com/doc/2006-03-01/\"></s3:ListBucketResult>",
      "<Error><Code>NoSuchBucket</Code></Error>",
      page("<EncodingType>url</EncodingType>" + contents("bad%zz")),
  };
  for (const auto& body : bodies) {
    const auto error = s3ErrorOf([&] { S3Listing::parse(body, "req-1"); });
    // Has to be an ASSERT, as the next line dereferences the optional.
    ASSERT_TRUE(error) << body;
    EXPECT_EQ(*error, S3Error::parse("listing", "req-1")) << body;
  }
}

TEST(S3ListingTest, URLEncodedKeysAreDecodedOnlyWhenThePageSaysSo) {
  // In a URL-encoded page a plus is a space and %2B is a plus. Decoding a page that does not
  // declare it would change real keys, so the second one keeps a+b%2B untouched.
  const auto encoded = S3Listing::parse(
      page("<EncodingType>url</EncodingType>" + contents("a+b%2Bc%01%C3%A9/d%20e")), std::nullopt);
  EXPECT_EQ(encoded.entries.at(0).key, "a b+c\x01\u00e9/d e");
  const auto plain = S3Listing::parse(page(contents("a+b%2B")), std::nullopt);
  EXPECT_EQ(plain.entries.at(0).key, "a+b%2B");
}

TEST(S3ListingTest, MultipartAnswers) {
  // The upload id is kept exactly, spaces included, because later requests must name it as the
  // storage gave it. The ETag loses its quotes.
  EXPECT_EQ(S3Listing::uploadID("<InitiateMultipartUploadResult><Bucket>b</Bucket><UploadId> u1 </UploadId>"
                                "</InitiateMultipartUploadResult>",
                                std::nullopt),
            " u1 ");
  EXPECT_EQ(S3Listing::completedETag(
                "<CompleteMultipartUploadResult><ETag>\"abc-2\"</ETag></CompleteMultipartUploadResult>",
                std::nullopt),
            "abc-2");
  // An empty ETag is accepted on completion, as some gateways send one, but a missing element is
  // not. An empty upload id is a failure, as the table below shows.
  EXPECT_EQ(S3Listing::completedETag(
                "<CompleteMultipartUploadResult><ETag></ETag></CompleteMultipartUploadResult>", std::nullopt),
            "");
  const std::pair<std::string, std::string> failures[] = {
      {"<InitiateMultipartUploadResult><UploadId></UploadId></InitiateMultipartUploadResult>",
       "multipart upload"},
      {"<InitiateMultipartUploadResult></InitiateMultipartUploadResult>", "multipart upload"},
      {"", "multipart upload"},
      {"<Error><Code>InternalError</Code></Error>", "multipart completion"},
      {"<CompleteMultipartUploadResult></CompleteMultipartUploadResult>", "multipart completion"},
      {"<CompleteMultipartUploadResult><ETag>", "multipart completion"},
  };
  for (const auto& [body, what] : failures) {
    const auto error = s3ErrorOf([&] {
      // The second text serves twice: it picks the function to call and is the name expected in
      // the error.
      if (what == "multipart upload") {
        S3Listing::uploadID(body, "r");
      } else {
        S3Listing::completedETag(body, "r");
      }
    });
    EXPECT_EQ(error, S3Error::parse(what, "r")) << body;
  }
}

TEST(S3ListingTest, OpenUploadsAndTheMarkersOfTheNextPage) {
  // This local hides the page() helper for the rest of the test.
  const auto page = S3Listing::uploads(
      "<ListMultipartUploadsResult><IsTruncated>true</IsTruncated><NextKeyMarker>p/b</NextKeyMarker>"
      "<NextUploadIdMarker>u2</NextUploadIdMarker>"
      "<Upload><Key>p/a</Key><UploadId>u1</UploadId><Initiated>2026-12-01T10:00:00.000Z</Initiated></Upload>"
      "<Upload><Key>p/b</Key><UploadId>u2</UploadId></Upload></ListMultipartUploadsResult>",
      std::nullopt);
  EXPECT_EQ(page.uploads, (std::vector<S3Listing::OpenUpload>{
                              {"p/a", "u1", Timestamp::fromRfc3339("2026-12-01T10:00:00Z")}, {"p/b", "u2"}}));
  // The next page needs both markers, the key and the upload id, because one key can have several
  // open uploads.
  EXPECT_EQ(page.next, (std::pair<std::string, std::string>("p/b", "u2")));
  EXPECT_FALSE(S3Listing::uploads("<ListMultipartUploadsResult/>", std::nullopt).next);

  // Truncated without markers, an upload without a key, and a root that belongs to another answer.
  for (const std::string body : {
           "<ListMultipartUploadsResult><IsTruncated>true</IsTruncated></ListMultipartUploadsResult>",
           "<ListMultipartUploadsResult><Upload><UploadId>u1</UploadId></Upload></"
           "ListMultipartUploadsResult>",
           "<ListBucketResult/>",
       })
    EXPECT_EQ(s3ErrorOf([&] { S3Listing::uploads(body, "r"); }), S3Error::parse("multipart uploads", "r"))
        << body;
}

TEST(S3ListingTest, ErrorBodiesKeepOnlyPlainIdentifiers) {
  using Body = S3Listing::ErrorBody;
  // The code and the request id are judged separately, so a bad code does not cost the id. Nothing
  // is trimmed: a leading space drops the code. The limit is 128 characters. An Error root without
  // usable values gives an empty Body, while any other root or broken XML gives nullopt.
  const std::pair<std::string, std::optional<Body>> cases[] = {
      {"<Error><Code>NoSuchKey</Code><RequestId>tx00-1/a=b+c</RequestId></Error>",
       Body{"NoSuchKey", "tx00-1/a=b+c"}},
      {"<Error><Code>No Such</Code><RequestId>r1</RequestId></Error>", Body{std::nullopt, "r1"}},
      {"<Error><Code> NoSuchKey</Code></Error>", Body{}},
      {"<Error><Code>" + std::string(129, 'C') + "</Code></Error>", Body{}},
      {"<Error><Code>" + std::string(128, 'C') + "</Code></Error>",
       Body{std::string(128, 'C'), std::nullopt}},
      {"<Error/>", Body{}},
      {"<html><body>Bad gateway</body></html>", std::nullopt},
      {"<Error><Code>cut", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(S3Listing::errorBody(body), expected) << body;
}

TEST(S3ListingTest, ETagsAreNormalised) {
  // Takes off outer whitespace, a W/ mark and one pair of quotes. A lone or unpaired quote stays,
  // a lowercase w/ is not a mark, and of doubled quotes the inner pair remains.
  const std::pair<const char*, const char*> cases[] = {
      {"\"abc\"", "abc"},     {"W/\"abc\"", "abc"}, {" \"abc\" \n", "abc"}, {"\"\"", ""},
      {"\"", "\""},           {"\"abc", "\"abc"},   {"abc", "abc"},         {"w/\"abc\"", "w/\"abc\""},
      {"\"\"a\"\"", "\"a\""},
  };
  for (const auto& [etag, normalised] : cases) EXPECT_EQ(S3Listing::normalizedETag(etag), normalised) << etag;
}

} // namespace
} // namespace velmora
