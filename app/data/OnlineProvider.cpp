#include "data/OnlineProvider.h"

#include <mutex>
#include <optional>

OnlineProvider::OnlineProvider(rx::Observable<bool> online, std::shared_ptr<ZuvanProvider> provider)
    : online(std::move(online)), provider(std::move(provider))
{
}

rx::Single<NetworkResponse> OnlineProvider::request(const ZuvanAPI& target) const
{
    auto online = this->online;
    auto provider = this->provider;
    return rx::Single<NetworkResponse>::create([online, provider, target](const rx::SingleObserver<NetworkResponse>& o) {
        struct State {
            std::mutex mutex;
            bool started = false;
            bool disposed = false;
            std::optional<rx::Disposable> wait;
            std::optional<rx::Disposable> sending;
        };
        auto state = std::make_shared<State>();

        auto wait = online.subscribe([state, provider, target, o](bool) {
            {
                std::lock_guard lock(state->mutex);
                if (state->started || state->disposed)
                    return;
                state->started = true;
            }
            auto sending = provider->request(target).subscribe(o.onSuccess, o.onFailure);
            std::optional<rx::Disposable> wait;
            bool disposed = false;
            {
                std::lock_guard lock(state->mutex);
                state->sending = sending;
                wait.swap(state->wait);
                disposed = state->disposed;
            }
            if (wait)
                wait->dispose();
            if (disposed)
                sending.dispose();
        });

        bool stopWaiting = false;
        {
            std::lock_guard lock(state->mutex);
            if (state->started || state->disposed)
                stopWaiting = true;
            else
                state->wait = wait;
        }
        if (stopWaiting)
            wait.dispose();

        return rx::Disposable([state] {
            std::optional<rx::Disposable> wait, sending;
            {
                std::lock_guard lock(state->mutex);
                state->disposed = true;
                wait.swap(state->wait);
                sending.swap(state->sending);
            }
            if (wait)
                wait->dispose();
            if (sending)
                sending->dispose();
        });
    });
}
