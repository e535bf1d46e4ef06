// The stand-in layer grows here.
