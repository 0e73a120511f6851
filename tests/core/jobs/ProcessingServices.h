#pragma once

#include "core/foundation/Digest.h"
#include "core/models/ModelKeyStore.h"
#include "core/settings/Config.h"
#include "support/LoopbackServer.h"

#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <string>

namespace velmora::test {

// A speech service and a language-model server on 127.0.0.1 that answer any
// audio and any transcript, for syncs whose recordings the test does not
// know in advance. What they answer follows from what they are sent: other
// audio is heard as other words, another transcript gets another title.
class ProcessingServices {
public:
  static constexpr const char* speechKey = "xi-test-key-0123";
  static constexpr const char* model = "qwen";

  ProcessingServices()
      : speech_(std::make_unique<LoopbackServer>([](httplib::Server& server) {
          server.Post("/v1/speech-to-text", [](const httplib::Request& request, httplib::Response& response,
                                               const httplib::ContentReader& read) {
            std::string body;
            if (request.is_multipart_form_data())
              read([&](const httplib::MultipartFormData& part) { return body += part.name, true; },
                   [&](const char* data, std::size_t length) { return body.append(data, length), true; });
            else
              read([&](const char* data, std::size_t length) { return body.append(data, length), true; });
            response.set_content(transcriptOf(body), "application/json");
          });
          server.Get("/v1/user/subscription", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"tier":"creator","status":"active","character_count":1000,)"
                                 R"("character_limit":101000,"next_character_count_reset_unix":1774958400})",
                                 "application/json");
          });
        })),
        models_(std::make_unique<LoopbackServer>([](httplib::Server& server) {
          server.Get("/v1/models", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"data":[{"id":"qwen"}]})", "application/json");
          });
          server.Post("/v1/chat/completions",
                      [](const httplib::Request& request, httplib::Response& response) {
                        response.set_content(completionOf(request.body), "application/json");
                      });
        })) {}

  std::string speechBase() const { return speech_->url(); }
  std::string modelBase() const { return models_->url(); }

  // Transcribes with the speech service and refines with the model server;
  // the speech key goes into the configuration's key file.
  void serve(Config& config) const {
    config.modelAPIBaseOverrides[ModelProvider::elevenlabs] = speechBase();
    ModelKeyStore(config).save(APIKey::parse(speechKey), ModelProvider::elevenlabs);
    config.settings.processing.cleanupModel = ModelChoice{ModelProvider::local, model};
    config.settings.processing.summaryModel = ModelChoice{ModelProvider::local, model};
    config.modelAPIBaseOverrides[ModelProvider::local] = modelBase();
  }

private:
  static const std::string& wordFor(const std::string& text) {
    static const std::array<std::string, 6> words{"harbour", "orchard", "lantern",
                                                  "meadow",  "quarry",  "violin"};
    return words[static_cast<std::size_t>(Digest::sha256Hex(text)[0]) % words.size()];
  }

  // Two speakers, two turns; the second names a word that depends on the audio.
  static std::string transcriptOf(const std::string& upload) {
    const auto& word = wordFor(upload);
    const nlohmann::json words = nlohmann::json::array(
        {{{"text", "uh hello there"},
          {"type", "word"},
          {"start", 0.1},
          {"end", 1.0},
          {"speaker_id", "speaker_0"}},
         {{"text", " "}, {"type", "spacing"}, {"start", 1.0}, {"end", 1.2}, {"speaker_id", "speaker_0"}},
         {{"text", "um the " + word},
          {"type", "word"},
          {"start", 1.2},
          {"end", 2.0},
          {"speaker_id", "speaker_1"}}});
    return nlohmann::json{
        {"language_code", "eng"}, {"text", "uh hello there um the " + word}, {"words", words}}
        .dump();
  }

  // A cleanup gives the numbered items back as they came; a summary is a
  // title line, an empty line and one sentence.
  static std::string completionOf(const std::string& requestBody) {
    const auto request = nlohmann::json::parse(requestBody);
    std::string instructions;
    std::string text;
    for (const auto& message : request.at("messages")) {
      const auto content = message.at("content").get<std::string>();
      (message.at("role") == "system" ? instructions : text) += content;
    }
    const bool cleanup = instructions.find("You clean up") != std::string::npos;
    const auto& word = wordFor(text);
    const auto answer = cleanup ? text : "Talk of the " + word + "\n\nTwo people speak of the " + word + ".";
    return nlohmann::json{
        {"choices", nlohmann::json::array({{{"finish_reason", "stop"},
                                            {"message", {{"role", "assistant"}, {"content", answer}}}}})}}
        .dump();
  }

  std::unique_ptr<LoopbackServer> speech_;
  std::unique_ptr<LoopbackServer> models_;
};

} // namespace velmora::test
