#pragma once
// What every provider-client test needs: a private home (settings, data
// folder), a scripted provider on 127.0.0.1 that every provider host points
// at, and one network access manager as the shared session.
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

}  // namespace korvantis::test
