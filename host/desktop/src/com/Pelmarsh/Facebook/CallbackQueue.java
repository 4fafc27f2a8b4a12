package com.Pelmarsh.Facebook;

import com.Pelmarsh.flipnook.HostLog;

import java.util.concurrent.ConcurrentLinkedQueue;

/**
 * The hand-over of answers to the engine's thread. Any thread may post; only the engine's
 * frame loop delivers (through FacebookManager.deliverPendingCallbacks, once per frame),
 * so the native callbacks always run on the engine's thread and never inside a call the
 * game is making.
 */
final class CallbackQueue {
    private record Pending(long address, boolean withValue, int value) {}

    private static final ConcurrentLinkedQueue<Pending> pending = new ConcurrentLinkedQueue<>();

    private CallbackQueue() {}

    static void post(long address) { pending.add(new Pending(address, false, 0)); }

    static void post(long address, int value) { pending.add(new Pending(address, true, value)); }

    static void clear() { pending.clear(); }

    /**
     * Runs the callbacks queued before this call, in order; one queued by a callback
     * waits for the next frame. Returns how many ran.
     */
    static int deliver() {
        if (pending.isEmpty()) return 0;
        int due = pending.size();
        int delivered = 0;
        for (int i = 0; i < due; i++) {
            Pending p = pending.poll();
            if (p == null) break;
            try {
                if (p.withValue()) {
                    FacebookManager.nativeFacebookIntCallback(p.address(), p.value());
                } else {
                    FacebookManager.nativeFacebookCallback(p.address());
                }
            } catch (Throwable t) {
                HostLog.error("FacebookManager", "callback " + p.address() + " failed: " + t);
            }
            delivered++;
        }
        return delivered;
    }
}
