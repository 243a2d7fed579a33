/*
 * Finds or stores one key in the desktop's Secret Service through libsecret's blocking calls,
 * which a watcher thread cancels when time runs out. Lookup and Store take the same path: Usable
 * decides whether to try, a Deadline starts, Connect gets the service, and the item is then
 * searched for or created under one schema and attribute set. A failed connection, or a call cut
 * off by the deadline, sets gUnanswered, and later calls return at once until SetEnabled clears
 * it.
 */
#include "settings/SecretStore.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace SecretStore {

namespace {

// Covers a whole Lookup or Store, connecting included. When a Lookup runs out of it, gUnanswered
// makes the Store that follows return at once, so sealing a password waits about 1.5 s rather than
// 3.
constexpr auto kDeadline = std::chrono::milliseconds(1500);

// Keys are found by this name and the "app" attribute; changing either hides the ones already
// stored.
const SecretSchema kSchema = {
    "org.orvantis.Key",
    SECRET_SCHEMA_NONE,
    {
        {"app", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

bool gEnabled = true;
bool gUnanswered = false; // a service that failed to answer once is not asked again this run

struct ObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct HashUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;

struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// Text holding key material, wiped before it is freed.
struct SecretText {
    gchar* text = nullptr;
    ~SecretText()
    {
        if (text) {
            // A plain memset just before the free could be optimised away; strlen needs the text
            // to be terminated.
            sodium_memzero(text, std::strlen(text));
            g_free(text);
        }
    }
};

// Cancels every call made with its cancellable once the deadline has passed.
class Deadline {
public:
    Deadline() : fCancellable(g_cancellable_new())
    {
        // Started in the constructor body, once the mutex, condition and flag it uses exist.
        fWatch = std::thread([this] {
            std::unique_lock<std::mutex> lock(fMutex);
            if (!fCondition.wait_for(lock, kDeadline, [this] { return fDone; }))
                g_cancellable_cancel(fCancellable.get());
        });
    }
    ~Deadline()
    {
        {
            // Setting the flag under the lock keeps the watcher from missing the wake-up between
            // its check and its sleep; the join must end before the members go.
            std::lock_guard<std::mutex> lock(fMutex);
            fDone = true;
        }
        fCondition.notify_one();
        fWatch.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* Cancellable() const { return fCancellable.get(); }
    bool Passed() const { return g_cancellable_is_cancelled(fCancellable.get()); }

private:
    ObjectPtr<GCancellable> fCancellable;
    std::mutex fMutex;
    std::condition_variable fCondition;
    bool fDone = false;
    std::thread fWatch;
};

bool Usable()
{
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return gEnabled && !gUnanswered && bus && *bus;
}

ObjectPtr<SecretService> Connect(const Deadline& deadline)
{
    GError* raw = nullptr;
    ObjectPtr<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.Cancellable(), &raw));
    ErrorPtr error(raw);
    // Any failure to connect counts, timed out or not; the later steps set the flag only once the
    // deadline has passed.
    if (!service)
        gUnanswered = true;
    return service;
}

HashPtr Attributes()
{
    return HashPtr(secret_attributes_build(&kSchema, "app", "orvantis", nullptr));
}

} // namespace

void SetEnabled(bool enabled)
{
    gEnabled = enabled;
    gUnanswered = false;
}

std::optional<VaultKey> Lookup()
{
    if (!Usable())
        return std::nullopt;
    Deadline deadline;
    ObjectPtr<SecretService> service = Connect(deadline);
    if (!service)
        return std::nullopt;

    // No SECRET_SEARCH_UNLOCK: a locked item comes back without its secret instead of a prompt.
    GError* raw = nullptr;
    ItemListPtr items(secret_service_search_sync(service.get(), &kSchema, Attributes().get(),
                                                 SECRET_SEARCH_LOAD_SECRETS, deadline.Cancellable(), &raw));
    ErrorPtr error(raw);
    if (error) {
        if (deadline.Passed())
            gUnanswered = true;
        return std::nullopt;
    }
    for (GList* l = items.get(); l; l = l->next) {
        SecretItem* item = SECRET_ITEM(l->data);
        if (secret_item_get_locked(item))
            continue;
        ValuePtr value(secret_item_get_secret(item));
        if (!value)
            continue;
        gsize length = 0;
        const gchar* text = secret_value_get(value.get(), &length);
        VaultKey key;
        size_t decoded = 0;
        // The 32 bytes make 44 Base64 characters. A longer key does not fit the buffer and fails
        // to decode; a 16-byte one decodes but is refused by the length check.
        if (text && sodium_base642bin(key.data(), VaultKey::kBytes, text, length, nullptr, &decoded, nullptr,
                                      sodium_base64_VARIANT_ORIGINAL) == 0 &&
            decoded == VaultKey::kBytes)
            return key;
    }
    return std::nullopt;
}

bool Store(const VaultKey& key)
{
    if (!Usable())
        return false;
    Deadline deadline;
    ObjectPtr<SecretService> service = Connect(deadline);
    if (!service)
        return false;

    // A missing default collection gives null without an error, so the pointer is tested below,
    // not the error.
    GError* raw = nullptr;
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.Cancellable(), &raw));
    ErrorPtr collectionError(raw);
    // Storing into a locked collection would ask the user to unlock it.
    if (!collection || secret_collection_get_locked(collection.get())) {
        if (deadline.Passed())
            gUnanswered = true;
        return false;
    }

    // 44 characters and the terminating zero: 45 bytes.
    const size_t textSize = sodium_base64_ENCODED_LEN(VaultKey::kBytes, sodium_base64_VARIANT_ORIGINAL);
    SecretText text;
    text.text = static_cast<gchar*>(g_malloc0(textSize));
    sodium_bin2base64(text.text, textSize, key.data(), VaultKey::kBytes, sodium_base64_VARIANT_ORIGINAL);
    // The value keeps its own copy, so SecretText can wipe this one on return.
    ValuePtr value(secret_value_new(text.text, -1, "text/plain"));

    // GLib wants a null error on entry; an earlier one already belongs to collectionError.
    raw = nullptr;
    // REPLACE overwrites an item with the same attributes instead of adding a second.
    ObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), &kSchema, Attributes().get(),
                                                       "Orvantis program password key", value.get(),
                                                       SECRET_ITEM_CREATE_REPLACE, deadline.Cancellable(), &raw));
    ErrorPtr itemError(raw);
    if (!item && deadline.Passed())
        gUnanswered = true;
    return item != nullptr;
}

} // namespace SecretStore
