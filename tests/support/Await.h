#pragma once
// The tests' way of waiting for a command that is a coroutine (the connection object's calls, a
// save): the event loop runs, as the program's own would, until it has ended; its value then, or
// what it raised.

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

template <typename T>
T Await(QCoro::Task<T>&& task)
{
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    struct State {
        std::optional<Value> value;
        std::exception_ptr error;
        bool done = false;
    } state;
    QEventLoop loop;
    auto watch = [](QCoro::Task<T> t, State* s, QEventLoop* l) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                s->value.emplace(true);
            } else {
                s->value.emplace(co_await std::move(t));
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        l->quit();
    };
    QCoro::Task<> watching = watch(std::move(task), &state, &loop);
    if (!state.done)
        loop.exec();
    if (state.error)
        std::rethrow_exception(state.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state.value);
}
