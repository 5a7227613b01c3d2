/*
 * Wraps the callback-driven AddressFinder in one blocking call: each callback fills the slot of
 * its text and counts down, and a local event loop runs until the count is zero. A second function
 * checks a server address before such a call.
 */
#include "address_lookup.h"

#include "directions/addressfinder.h"

#include <QEventLoop>

namespace trelvanto::plan {

std::vector<directions::AddressLookup> lookUpAddresses(QUrl const& server, std::vector<std::string> const& texts)
{
    directions::AddressFinder finder;
    finder.setServer(server);
    std::vector<directions::AddressLookup> answers(texts.size());
    // Callbacks that come while the loop below is still asking would call quit() before exec(),
    // where it has no effect, so exec() is entered only while answers are outstanding.
    std::size_t left = texts.size();
    QEventLoop loop;
    for (std::size_t i = 0; i < texts.size(); ++i)
        finder.find(QString::fromStdString(texts[i]), &loop, [&, i](directions::AddressLookup const& a) {
            answers[i] = a;
            if (--left == 0)
                loop.quit();
        });
    // Every lookup ends, one way or another, within the finder's time limit.
    if (left > 0)
        loop.exec();
    return answers;
}

bool serverFromText(std::string const& text, QUrl& server, std::string& error)
{
    server = QUrl(QString::fromStdString(text), QUrl::StrictMode);
    if (!server.isValid() || (server.scheme() != QLatin1String("http") && server.scheme() != QLatin1String("https"))
        || server.host().isEmpty() || server.hasQuery() || server.hasFragment()) {
        // By now server holds the refused text, so callers must heed the return value.
        error = "--address-server must be an http or https address without query, such as "
                "https://nominatim.openstreetmap.org";
        return false;
    }
    return true;
}

} // namespace trelvanto::plan
