"""The fake Live's Control Surface base class: the services a script uses."""

import Live


class ControlSurface(object):
    def __init__(self, c_instance):
        self._c_instance = c_instance
        self._disconnected = False

    def song(self):
        return Live.world.song

    def application(self):
        return Live.Application.get_application()

    def log_message(self, *message):
        Live.world.log.append(" ".join(str(m) for m in message))

    def show_message(self, message):
        Live.world.status.append(str(message))

    def schedule_message(self, delay_in_ticks, callback):
        Live.world.schedule(delay_in_ticks, callback)

    def disconnect(self):
        self._disconnected = True
