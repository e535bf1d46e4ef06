// The picture library grows here.
