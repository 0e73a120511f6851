#pragma once

#include <httplib.h>

#include <string>
#include <vector>

namespace velmora::test {

// One part of a multipart/form-data body as a fake service received it.
struct ReceivedPart {
  std::string name;
  // Empty for a plain field.
  std::string filename;
  std::string contentType;
  std::string content;
};

// The whole body of a request read through cpp-httplib's content reader.
std::string readBody(const httplib::ContentReader& read);
// The parts of a form body, in the order sent.
std::vector<ReceivedPart> readParts(const httplib::ContentReader& read);
// The boundary named by the request's Content-Type; empty when it is no form.
std::string boundaryOf(const httplib::Request& request);

// The server parses form bodies itself and does not hand out their bytes, so
// the body is written back from the parts in the one form our client sends.
// Together with a Content-Length check (any other spelling of a part's head
// changes the length) this compares the body byte for byte.
std::string formBody(const std::vector<ReceivedPart>& parts, const std::string& boundary);

} // namespace velmora::test
