#include "editor/SyntaxEdParser.h"

#include <algorithm>
#include <cstring>

std::string TLanguageRecord::GetShort(const uint8_t* field, size_t max) const {
    size_t n = std::min<size_t>(field[0], max);
    return std::string(reinterpret_cast<const char*>(field + 1), n);
}

void TLanguageRecord::SetShort(uint8_t* field, size_t max, const std::string& s) {
    size_t n = std::min(s.size(), max);
    field[0] = uint8_t(n);
    std::memcpy(field + 1, s.data(), n);
    std::memset(field + 1 + n, 0, max - n);
}

TCustomCodeMemoParser::TCustomCodeMemoParser(TComponent* owner) : TComponent(owner) {
    for (int i = 0; i < 256; ++i) Styles[i] = DefaultStyle(i);
}

TCustomCodeMemoParser::~TCustomCodeMemoParser() {
    Destroying();
    std::vector<TCodeMemoParserClient*> clients;
    clients.swap(clients_);
    for (TCodeMemoParserClient* c : clients) c->ParserFreed(this);
}

void TCustomCodeMemoParser::AddClient(TCodeMemoParserClient* editor) {
    if (editor && !HasClient(editor)) clients_.push_back(editor);
}

void TCustomCodeMemoParser::RemoveClient(TCodeMemoParserClient* editor) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), editor), clients_.end());
}

bool TCustomCodeMemoParser::HasClient(TCodeMemoParserClient* editor) const {
    return std::find(clients_.begin(), clients_.end(), editor) != clients_.end();
}

void TCustomCodeMemoParser::RefreshClients() {
    if (refreshing_) return;  // a client's re-apply may ask again
    refreshing_ = true;
    std::vector<TCodeMemoParserClient*> clients = clients_;
    try {
        for (TCodeMemoParserClient* c : clients)
            if (HasClient(c)) c->ParserChanged(this);
    } catch (...) {
        refreshing_ = false;
        throw;
    }
    refreshing_ = false;
}
