#pragma once
// What every provider-client test needs: a private home (settings, data
// folder), a scripted provider on 127.0.0.1 that every provider host points
// at, and one network access manager as the shared session.
#include "agents/api_agent_config.h"
#include "agents/provider_hosts.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QNetworkAccessManager>

namespace korvantis::test {

struct ProviderFixture {
  TempHome home;
  ScriptedHttpServer server;
  QNetworkAccessManager session;

  ProviderFixture() {
    for (ProviderHost h : {ProviderHost::anthropic, ProviderHost::openai, ProviderHost::openrouter,
                           ProviderHost::gemini})
      setProviderBaseUrl(h, server.baseUrl());
  }
};

// A configuration of the provider with a fresh id and the given token.
inline ApiAgentConfig providerConfig(ApiProvider provider,
                                     const QString& token = QStringLiteral("tok-123")) {
  ApiAgentConfig c;
  c.id = QUuid::createUuid();
  c.provider = provider;
  c.token = token;
  return c;
}

// One server-sent event carrying the JSON text.
inline QByteArray sse(const QByteArray& json) { return "data: " + json + "\n\n"; }

}  // namespace korvantis::test
